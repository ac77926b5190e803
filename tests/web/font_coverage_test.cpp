// The page's font has a glyph for every code page 437 character, so that no cell of the screen
// falls back to another font (or to a box). Reads the TrueType font the web build ships: the
// file named by STATCALC_WEB_FONT, else Debian's DejaVu Sans Mono.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/cp437.h"

namespace {

constexpr const char* kDefaultFont = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

// Holds the whole font file and reads its big-endian fields by offset from the file's start. A
// field that runs past the end throws, which fails the test.
class Font {
 public:
  explicit Font(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

  // The characters of the font's Unicode character maps (formats 4 and 12) that have a glyph.
  std::set<char32_t> mapped_characters() const {
    std::set<char32_t> mapped;
    const auto cmap = table("cmap");
    if (!cmap) return mapped;
    const std::uint32_t count = u16(*cmap + 2);
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint32_t record = *cmap + 4 + 8 * i;
      const std::uint32_t platform = u16(record);
      const std::uint32_t encoding = u16(record + 2);
      // Platform 0 is Unicode; platform 3 is Windows, where encoding 1 covers the Basic
      // Multilingual Plane and 10 all of Unicode. Other maps number their characters differently.
      const bool unicode = platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10));
      if (!unicode) continue;
      // The record's offset counts from the start of cmap, not of the file. Both formats add to
      // one set, so a character found in either is enough.
      const std::uint32_t start = *cmap + u32(record + 4);
      const std::uint32_t format = u16(start);
      if (format == 4) read_format4(start, mapped);
      if (format == 12) read_format12(start, mapped);
    }
    return mapped;
  }

 private:
  std::uint32_t u16(std::uint32_t at) const {
    if (at + 2 > bytes_.size()) throw std::out_of_range("font too short");
    return static_cast<std::uint32_t>(bytes_[at] << 8 | bytes_[at + 1]);
  }
  std::uint32_t u32(std::uint32_t at) const { return u16(at) << 16 | u16(at + 2); }

  // Walks the 16-byte table records after the 12-byte header and returns the table's offset from
  // the file's start. Without a cmap the mapped set stays empty, which the test's assertion
  // catches.
  std::optional<std::uint32_t> table(std::string_view tag) const {
    const std::uint32_t count = u16(4);
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint32_t record = 12 + 16 * i;
      if (std::string_view(reinterpret_cast<const char*>(&bytes_.at(record)), 4) == tag) {
        return u32(record + 8);
      }
    }
    return std::nullopt;
  }

  void read_format4(std::uint32_t at, std::set<char32_t>& mapped) const {
    const std::uint32_t segments = u16(at + 6) / 2;
    const std::uint32_t ends = at + 14;
    // The extra 2 skips a padding word after the end codes. With 3 segments and at = 0 the four
    // arrays start at 14, 22, 28 and 34.
    const std::uint32_t starts = ends + 2 * segments + 2;
    const std::uint32_t deltas = starts + 2 * segments;
    const std::uint32_t offsets = deltas + 2 * segments;
    for (std::uint32_t s = 0; s < segments; ++s) {
      const std::uint32_t first = u16(starts + 2 * s);
      const std::uint32_t last = u16(ends + 2 * s);
      const std::uint32_t delta = u16(deltas + 2 * s);
      const std::uint32_t offset = u16(offsets + 2 * s);
      // 0xFFFF marks the closing segment and is not a character.
      for (std::uint32_t c = first; c <= last && c != 0xFFFF; ++c) {
        std::uint32_t glyph = 0;
        if (offset == 0) {
          // The sum wraps at 65536, so a large delta acts as a negative one: 0x41 + 0xFFE3 =
          // 0x10024, which leaves glyph 0x24.
          glyph = (c + delta) & 0xFFFF;
        } else {
          // The offset counts from its own place in the offsets array. A zero read there means no
          // glyph, so delta must not be added to it.
          glyph = u16(offsets + 2 * s + offset + 2 * (c - first));
          if (glyph != 0) glyph = (glyph + delta) & 0xFFFF;
        }
        if (glyph != 0) mapped.insert(c);
      }
    }
  }

  void read_format12(std::uint32_t at, std::set<char32_t>& mapped) const {
    const std::uint32_t groups = u32(at + 12);
    for (std::uint32_t g = 0; g < groups; ++g) {
      // A group is 12 bytes: first character, last character (inclusive) and first glyph.
      const std::uint32_t group = at + 16 + 12 * g;
      if (u32(group + 8) == 0) continue;
      for (std::uint32_t c = u32(group); c <= u32(group + 4); ++c) mapped.insert(c);
    }
  }

  std::vector<std::uint8_t> bytes_;
};

TEST(WebFontTest, EveryCodePage437GlyphIsInThePagesFont) {
  const char* setting = std::getenv("STATCALC_WEB_FONT");
  // A variable that is set but empty counts as unset.
  const std::string path = setting && *setting ? setting : kDefaultFont;
  std::ifstream file(path, std::ios::binary);
  ASSERT_TRUE(file) << "cannot read the page's font " << path
                    << " (Debian: fonts-dejavu-core; or set STATCALC_WEB_FONT)";
  const Font font(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), {}));
  const std::set<char32_t> mapped = font.mapped_characters();
  ASSERT_FALSE(mapped.empty()) << path << " has no Unicode character map";
  // The counter is an int because an 8-bit one would wrap from 255 to 0 and never end the loop.
  for (int code = 0; code < 256; ++code) {
    const char32_t glyph = platform::cp437_to_unicode(static_cast<std::uint8_t>(code));
    EXPECT_TRUE(mapped.contains(glyph))
        << "code " << code << " (U+" << std::hex << static_cast<std::uint32_t>(glyph) << std::dec
        << ") has no glyph in " << path;
  }
}

}  // namespace
