/*
 * Checks the mapping between code page 437 and Unicode in both directions, and the UTF-8 encoder.
 * Tables pin chosen glyphs and typed characters, while loops over codes 1 to 255 check properties
 * of the whole mapping. The two directions differ for control characters: code 0x0D is shown as a
 * note, yet a typed carriage return also gives 0x0D.
 */
#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <set>

namespace platform {
namespace {

std::string utf8(char32_t c) {
  std::string text;
  append_utf8(text, c);
  return text;
}

TEST(Cp437Test, ShowsTheConsoleGlyphs) {
  const std::pair<std::uint8_t, char32_t> cases[] = {
      {0x00, U' '},      {0x01, U'\u263A'}, {0x07, U'\u2022'}, {0x08, U'\u25D8'}, {0x0A, U'\u25D9'},
      {0x0D, U'\u266A'}, {0x1B, U'\u2190'}, {0x1F, U'\u25BC'}, {0x20, U' '},      {'A', U'A'},
      {0x7E, U'~'},      {0x7F, U'\u2302'}, {0x80, U'\u00C7'}, {0x9F, U'\u0192'}, {0xB0, U'\u2591'},
      {0xB3, U'\u2502'}, {0xC4, U'\u2500'}, {0xC9, U'\u2554'}, {0xCD, U'\u2550'}, {0xDB, U'\u2588'},
      {0xDF, U'\u2580'}, {0xE1, U'\u00DF'}, {0xE3, U'\u03C0'}, {0xFD, U'\u00B2'}, {0xFE, U'\u25A0'},
      {0xFF, U'\u00A0'},
  };
  for (const auto& [code, glyph] : cases) {
    // int{code} makes the message print a number; a uint8_t would print as a character.
    EXPECT_EQ(cp437_to_unicode(code), glyph) << "code " << int{code};
  }
}

// A control character sent to the terminal would be executed there instead of shown.
TEST(Cp437Test, NoGlyphIsAControlCharacterAndEachIsDistinct) {
  std::set<char32_t> seen;
  // Code 0 is left out because it shows a space, as 0x20 does, and would count as a duplicate.
  for (int code = 1; code < 256; ++code) {
    const char32_t glyph = cp437_to_unicode(static_cast<std::uint8_t>(code));
    EXPECT_FALSE(glyph < 0x20 || (glyph >= 0x7F && glyph < 0xA0)) << "code " << code;
    EXPECT_TRUE(seen.insert(glyph).second) << "code " << code;
  }
}

TEST(Cp437Test, EveryGlyphTypesBackAsItsCode) {
  for (int code = 1; code < 256; ++code) {
    // Code 0 would fail here too: its glyph is the space, which types back as 0x20.
    const auto c = static_cast<std::uint8_t>(code);
    EXPECT_EQ(unicode_to_cp437(cp437_to_unicode(c)), c) << "code " << code;
  }
}

TEST(Cp437Test, TypedCharacters) {
  // An empty optional means that no code fits. Several characters may share a code: beta U+03B2
  // gives 0xE1, whose glyph is U+00DF.
  const std::pair<char32_t, std::optional<std::uint8_t>> cases[] = {
      {U'\0', 0x00},     {U'\r', 0x0D},     {U'\x1B', 0x1B},   {U'a', 'a'},
      {U'\x7F', 0x7F},   {U' ', 0x20},      {U'\u00E9', 0x82}, {U'\u00A0', 0xFF},
      {U'\u03B2', 0xE1}, {U'\u03BC', 0xE6}, {U'\u2126', 0xEA}, {U'\u2211', 0xE4},
      {U'\u20AC', {}},   {U'\u00E3', {}},   {U'\u4E2D', {}},   {U'\U0001F600', {}},
      {U'\u0080', {}},   {U'\u00AD', {}},
  };
  for (const auto& [c, code] : cases) {
    EXPECT_EQ(unicode_to_cp437(c), code) << "U+" << std::hex << static_cast<std::uint32_t>(c);
  }
}

TEST(Cp437Test, Utf8EncodingAtEachLengthBoundary) {
  EXPECT_EQ(utf8(U'\x7F'), "\x7F");
  EXPECT_EQ(utf8(U'\u0080'), "\xC2\x80");
  EXPECT_EQ(utf8(U'\u07FF'), "\xDF\xBF");
  EXPECT_EQ(utf8(U'\u0800'), "\xE0\xA0\x80");
  // 0x263A splits into the bits 0010, 011000 and 111010, which follow the prefixes E, 10 and 10 to
  // give E2 98 BA.
  EXPECT_EQ(utf8(U'\u263A'), "\xE2\x98\xBA");
  EXPECT_EQ(utf8(U'\uFFFF'), "\xEF\xBF\xBF");
  EXPECT_EQ(utf8(U'\U00010000'), "\xF0\x90\x80\x80");
  EXPECT_EQ(utf8(U'\U0010FFFF'), "\xF4\x8F\xBF\xBF");
  // Surrogates and values above 0x10FFFF have no UTF-8 form, so U+FFFD, encoded EF BF BD, is
  // expected instead.
  EXPECT_EQ(utf8(char32_t{0xD800}), "\xEF\xBF\xBD");
  EXPECT_EQ(utf8(char32_t{0x110000}), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace platform
