#include "platform/web/page_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

TEST(PageTextTest, RowsShowEveryCodeAsItsGlyph) {
  EXPECT_EQ(row_text(std::string_view("\x00\x01"
                                      "a\x7F\xB0\xC9\xFF",
                                      7)),
            " \u263A"
            "a\u2302\u2591\u2554\u00A0");
}

TEST(PageTextTest, PrinterCopyAsLinesOfText) {
  struct Case {
    std::string printed;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"how many numbers? 3\r", "how many numbers? 3\n"},  // the console's line end is CR
      {"a\r\nb\n\nc", "a\nb\n\nc"},                        // CR LF is one line end, LF alone one
      {"\r\r", "\n\n"},
      {"x\ty\x0cz", "x\ty\x0cz"},                  // tab and form feed stay
      {std::string("bell\x07\x00!", 7), "bell!"},  // the bell and NUL print nothing
      {"\x01\x82", "\u263A\u00E9"},                // other codes print their glyphs
  };
  for (const Case& c : cases) {
    PrinterText printer;
    std::string text;
    for (const char ch : c.printed) printer.put(static_cast<std::uint8_t>(ch), text);
    EXPECT_EQ(text, c.text) << "printed: " << testing::PrintToString(c.printed);
  }
}

}  // namespace
}  // namespace platform
