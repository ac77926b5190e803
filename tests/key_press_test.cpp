/*
 * Checks the text that describe() gives for character, named, Alt and modifier-only key presses,
 * and which presses count as type-ahead.
 */
#include "tools/key_description.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(KeyPressTest, DescribesEachKind) {
  EXPECT_EQ(describe(KeyPress::character('a')), "'a'");
  // Code 13 is carriage return, so it shows as a number instead of in quotes.
  EXPECT_EQ(describe(KeyPress::character(13)), "char 13");
  EXPECT_EQ(describe(KeyPress::named(NamedKey::kLeft, kCtrl)), "Ctrl+Left");
  EXPECT_EQ(describe(KeyPress::alt('x')), "Alt+x");
  EXPECT_EQ(describe(KeyPress::modifier(kShift)), "Shift alone");
}

TEST(KeyPressTest, ModifiersAloneNeverEnterTheTypeAhead) {
  EXPECT_FALSE(KeyPress::modifier(kAlt).enters_type_ahead());
  EXPECT_TRUE(KeyPress::named(NamedKey::kF1).enters_type_ahead());
  EXPECT_TRUE(KeyPress::character('1').enters_type_ahead());
}

}  // namespace
}  // namespace platform
