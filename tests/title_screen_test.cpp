/*
 * Runs TitleScreen on a simulated platform and compares the screen it leaves, row by row, with one
 * built from the shared texts. Each test queues its keys first, then calls show(), which returns
 * when the title screen is done, and reads sim_ afterwards. finished_screen() gives the common
 * picture, which a test alters where its key leaves a mark.
 */
#include "calculator/title_screen.h"
#include "console/console.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/simulated/simulated_platform.h"
#include "tests/title_text.h"

namespace calculator {
namespace {

std::string framed(std::string_view text) {
  std::string row = "***" + std::string(text);
  // Three stars and 74 columns of text or blanks; a text longer than 74 would lose its end here.
  row.resize(77, ' ');
  return row + "***";
}

// The finished screen while the key wait runs, rows 1 to 25.
std::vector<std::string> finished_screen() {
  const std::string bar(80, '*');
  std::vector<std::string> rows(25, std::string(80, ' '));
  rows[1] = bar;
  rows[2] = std::string(29, '*') + std::string(testing::kHeading) + std::string(30, '*');
  rows[3] = bar;
  for (std::size_t r = 5; r <= 12; ++r) rows[r - 1] = framed(testing::kInstructionLines[r - 5]);
  for (std::size_t r = 13; r <= 19; ++r) rows[r - 1] = framed("");
  rows[19] = framed(testing::kPressAnyKey);
  for (std::size_t r = 21; r <= 23; ++r) rows[r - 1] = bar;
  return rows;
}

class TitleScreenTest : public ::testing::Test {
 protected:
  void show() {
    console::Console console(host_);
    console.screen.attach_console();
    TitleScreen(console).show();
  }
  void expect_rows(const std::vector<std::string>& rows) const {
    for (int r = 1; const std::string& expected : rows) {
      EXPECT_EQ(sim_.screen.row(r), expected) << "row " << r;
      ++r;
    }
  }
  platform::SimulatedPlatform sim_;
  // Made from sim_, so it must stay declared after it.
  platform::Platform host_ = sim_.platform();
};

TEST_F(TitleScreenTest, OrdinaryKeyIsWrittenAtRow21) {
  sim_.keyboard.type_at(10, "q");
  sim_.screen.set_row_text(25, "left by the shell");
  show();
  std::vector<std::string> rows = finished_screen();
  rows[20][0] = 'q';
  rows[24] = std::string(80, ' ');  // the clear blanked the bottom line too
  expect_rows(rows);
  EXPECT_EQ(sim_.screen.scrolls(), 1);
  EXPECT_EQ(sim_.screen.cursor().row, 22);
  EXPECT_EQ(sim_.screen.cursor().column, 1);
}

TEST_F(TitleScreenTest, EnterIsALineEndOfItsOwn) {
  sim_.keyboard.press_at(10, platform::KeyPress::named(platform::NamedKey::kF3));
  sim_.keyboard.type_at(20, "\r");
  show();
  const std::vector<std::string> rows = finished_screen();
  expect_rows(rows);
  // One row below where q leaves it: Enter moves from 21 to 22, and the line end after the key to
  // 23.
  EXPECT_EQ(sim_.screen.cursor().row, 23);
  EXPECT_EQ(sim_.screen.cursor().column, 1);
}

TEST_F(TitleScreenTest, CursorStaysHidden) {
  sim_.keyboard.type_at(10, "q");
  show();
  EXPECT_FALSE(sim_.screen.cursor().visible);
}

}  // namespace
}  // namespace calculator
