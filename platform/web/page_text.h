// What the page shows as text: the screen's rows and the printer copy, in UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// A row of cells as its code page 437 glyphs, one character per cell; code 0 is a blank.
std::string row_text(std::string_view characters);

// The printer copy as lines of text. The console sends a line end as CR alone, a text may hold
// CR LF or LF: each is one line end. A form feed stays in the text (a new page), a tab stays a
// tab, the bell and NUL print nothing, and every other code prints its glyph.
class PrinterText {
 public:
  // Appends the text of `code` to `out`.
  void put(std::uint8_t code, std::string& out);

 private:
  bool after_carriage_return_ = false;
};

}  // namespace platform
