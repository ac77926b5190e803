// Code page 437: the console's single-byte character set, and its glyphs in Unicode.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// The glyph the console shows for `code`. Every code is a glyph, the control codes included
// (0x01 is a smiling face, 0x0D a note, 0x7F a house); code 0 shows as a blank.
char32_t cp437_to_unicode(std::uint8_t code);

// The code that stands for `c` in typed input. ASCII, control characters included, maps to
// itself; other characters map to the code whose glyph they are, plus a few look-alikes
// (Greek beta and mu, the ohm sign, the n-ary sum) that keyboards type for those
// glyphs. None when code page 437 has no such character.
std::optional<std::uint8_t> unicode_to_cp437(char32_t c);

// Appends `c` to `out` in UTF-8. A surrogate or a value beyond U+10FFFF appends U+FFFD.
void append_utf8(std::string& out, char32_t c);

}  // namespace platform
