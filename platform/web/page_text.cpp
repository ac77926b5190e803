/*
 * Turns code page 437 bytes into UTF-8 for the page, one row at a time or as a printer stream.
 */
#include "platform/web/page_text.h"

#include "platform/cp437.h"

namespace platform {

std::string row_text(std::string_view characters) {
  std::string text;
  // No code page 437 glyph needs more than three UTF-8 bytes.
  text.reserve(characters.size() * 3);
  for (const char code : characters) {
    append_utf8(text, cp437_to_unicode(static_cast<std::uint8_t>(code)));
  }
  return text;
}

void PrinterText::put(std::uint8_t code, std::string& out) {
  // Read before the flag is overwritten: CR LF LF gives two line ends.
  const bool line_feed_of_crlf = code == 10 && after_carriage_return_;
  after_carriage_return_ = code == 13;
  switch (code) {
    case 0:
    case 7:
      return;
    case 9:
    case 12:
      out += static_cast<char>(code);
      return;
    case 10:
      if (!line_feed_of_crlf) out += '\n';
      return;
    case 13:
      out += '\n';
      return;
    default:
      append_utf8(out, cp437_to_unicode(code));
      return;
  }
}

}  // namespace platform
