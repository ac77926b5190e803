// The page's font: DejaVu Sans Mono cut down to the glyphs of code page 437. Every code has its
// glyph, so that no cell of the screen falls back to another font (or to a box), and the cut
// changed nothing the page is laid out with: the same cell (the advance and the line's ascent
// and descent, which the page's style sheet writes as 0.60205 em and 1.1640625 em) and the same
// glyphs in the same places. Reads the page's WOFF2 as unpacked to TrueType by the test fixture
// beside the whole font it was cut from: Debian's, or the file STATCALC_SOURCE_FONT names.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cp437.h"

namespace {

constexpr const char* kDebianFont = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

struct VerticalMetrics {
  int units_per_em = 0;
  int hhea_ascender = 0;
  int hhea_descender = 0;
  int hhea_line_gap = 0;
  int win_ascent = 0;
  int win_descent = 0;
  bool use_typo_metrics = false;

  friend bool operator==(const VerticalMetrics&, const VerticalMetrics&) = default;
};

// A glyph's advance and left side bearing, and its outline's bounds (none for a blank).
struct GlyphMetrics {
  int advance = 0;
  int left_side_bearing = 0;
  std::optional<std::vector<int>> bounds;

  friend bool operator==(const GlyphMetrics&, const GlyphMetrics&) = default;
};

std::string describe(const GlyphMetrics& g) {
  std::string text = "advance " + std::to_string(g.advance) + ", lsb " +
                     std::to_string(g.left_side_bearing) + ", bounds ";
  if (!g.bounds) return text + "none";
  for (const int b : *g.bounds) text += std::to_string(b) + " ";
  return text;
}

// The parts of a TrueType font that the page depends on.
class Font {
 public:
  explicit Font(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot read " + path);
    bytes_.assign(std::istreambuf_iterator<char>(file), {});
  }

  // The glyph of each character of the font's Unicode character maps (formats 4 and 12).
  std::map<char32_t, std::uint32_t> character_map() const {
    std::map<char32_t, std::uint32_t> mapped;
    const std::uint32_t cmap = table("cmap");
    const std::uint32_t count = u16(cmap + 2);
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint32_t record = cmap + 4 + 8 * i;
      const std::uint32_t platform = u16(record);
      const std::uint32_t encoding = u16(record + 2);
      const bool unicode = platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10));
      if (!unicode) continue;
      const std::uint32_t start = cmap + u32(record + 4);
      const std::uint32_t format = u16(start);
      if (format == 4) read_format4(start, mapped);
      if (format == 12) read_format12(start, mapped);
    }
    return mapped;
  }

  VerticalMetrics vertical_metrics() const {
    const std::uint32_t head = table("head");
    const std::uint32_t hhea = table("hhea");
    const std::uint32_t os2 = table("OS/2");
    return {static_cast<int>(u16(head + 18)),
            s16(hhea + 4),
            s16(hhea + 6),
            s16(hhea + 8),
            static_cast<int>(u16(os2 + 74)),
            static_cast<int>(u16(os2 + 76)),
            (u16(os2 + 62) & 0x80) != 0};
  }

  GlyphMetrics glyph(std::uint32_t id) const {
    const std::uint32_t hmtx = table("hmtx");
    const std::uint32_t long_metrics = u16(table("hhea") + 34);
    GlyphMetrics g;
    if (id < long_metrics) {
      g.advance = static_cast<int>(u16(hmtx + 4 * id));
      g.left_side_bearing = s16(hmtx + 4 * id + 2);
    } else {
      g.advance = static_cast<int>(u16(hmtx + 4 * (long_metrics - 1)));
      g.left_side_bearing = s16(hmtx + 4 * long_metrics + 2 * (id - long_metrics));
    }
    const bool short_loca = u16(table("head") + 50) == 0;
    const std::uint32_t loca = table("loca");
    const auto offset = [&](std::uint32_t i) {
      return short_loca ? 2 * u16(loca + 2 * i) : u32(loca + 4 * i);
    };
    if (offset(id) != offset(id + 1)) {
      const std::uint32_t at = table("glyf") + offset(id);
      g.bounds = std::vector<int>{s16(at + 2), s16(at + 4), s16(at + 6), s16(at + 8)};
    }
    return g;
  }

 private:
  std::uint32_t u16(std::uint32_t at) const {
    if (at + 2 > bytes_.size()) throw std::out_of_range("font too short");
    return static_cast<std::uint32_t>(bytes_[at] << 8 | bytes_[at + 1]);
  }
  int s16(std::uint32_t at) const { return static_cast<std::int16_t>(u16(at)); }
  std::uint32_t u32(std::uint32_t at) const { return u16(at) << 16 | u16(at + 2); }

  std::uint32_t table(std::string_view tag) const {
    const std::uint32_t count = u16(4);
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint32_t record = 12 + 16 * i;
      if (std::string_view(reinterpret_cast<const char*>(&bytes_.at(record)), 4) == tag) {
        return u32(record + 8);
      }
    }
    throw std::runtime_error("the font has no " + std::string(tag) + " table");
  }

  void read_format4(std::uint32_t at, std::map<char32_t, std::uint32_t>& mapped) const {
    const std::uint32_t segments = u16(at + 6) / 2;
    const std::uint32_t ends = at + 14;
    const std::uint32_t starts = ends + 2 * segments + 2;
    const std::uint32_t deltas = starts + 2 * segments;
    const std::uint32_t offsets = deltas + 2 * segments;
    for (std::uint32_t s = 0; s < segments; ++s) {
      const std::uint32_t first = u16(starts + 2 * s);
      const std::uint32_t last = u16(ends + 2 * s);
      const std::uint32_t delta = u16(deltas + 2 * s);
      const std::uint32_t offset = u16(offsets + 2 * s);
      for (std::uint32_t c = first; c <= last && c != 0xFFFF; ++c) {
        std::uint32_t glyph = 0;
        if (offset == 0) {
          glyph = (c + delta) & 0xFFFF;
        } else {
          glyph = u16(offsets + 2 * s + offset + 2 * (c - first));
          if (glyph != 0) glyph = (glyph + delta) & 0xFFFF;
        }
        if (glyph != 0) mapped.emplace(c, glyph);
      }
    }
  }

  void read_format12(std::uint32_t at, std::map<char32_t, std::uint32_t>& mapped) const {
    const std::uint32_t groups = u32(at + 12);
    for (std::uint32_t g = 0; g < groups; ++g) {
      const std::uint32_t group = at + 16 + 12 * g;
      const std::uint32_t first_glyph = u32(group + 8);
      for (std::uint32_t c = u32(group); c <= u32(group + 4); ++c) {
        if (first_glyph + (c - u32(group)) != 0) mapped.emplace(c, first_glyph + (c - u32(group)));
      }
    }
  }

  std::vector<std::uint8_t> bytes_;
};

class WebFontTest : public testing::Test {
 protected:
  // The fonts are read once; a font that cannot be read fails every test (a failure in
  // SetUpTestSuite would only skip them).
  static void SetUpTestSuite() {
    const char* setting = std::getenv("STATCALC_SOURCE_FONT");
    const std::string source = setting && *setting ? setting : kDebianFont;
    try {
      page_ = new Font(STATCALC_PAGE_FONT_TTF);
      source_ = new Font(source);
    } catch (const std::exception& error) {
      load_error_ = std::string(error.what()) +
                    " (the whole font: Debian's fonts-dejavu-core, or tools/install-deps web; or "
                    "name it with STATCALC_SOURCE_FONT)";
    }
  }
  static void TearDownTestSuite() {
    delete page_;
    delete source_;
  }
  void SetUp() override { ASSERT_TRUE(load_error_.empty()) << load_error_; }

  static std::string code_name(int code) {
    char text[40];
    std::snprintf(
        text, sizeof text, "code 0x%02X (U+%04X)", code,
        static_cast<unsigned>(platform::cp437_to_unicode(static_cast<std::uint8_t>(code))));
    return text;
  }

  static inline Font* page_ = nullptr;
  static inline Font* source_ = nullptr;
  static inline std::string load_error_;
};

TEST_F(WebFontTest, EveryCodePage437GlyphIsInThePagesFont) {
  const auto mapped = page_->character_map();
  ASSERT_FALSE(mapped.empty()) << "the page's font has no Unicode character map";
  for (int code = 0; code < 256; ++code) {
    EXPECT_TRUE(mapped.contains(platform::cp437_to_unicode(static_cast<std::uint8_t>(code))))
        << code_name(code) << " has no glyph in the page's font";
  }
}

// The page's style sheet sets the cell from these numbers: a change of font version that moves
// them moves the grid.
TEST_F(WebFontTest, TheCellIsTheOneThePageIsLaidOutWith) {
  const VerticalMetrics expected{2048, 1901, -483, 0, 1901, 483, false};
  EXPECT_EQ(page_->vertical_metrics(), expected);
  EXPECT_EQ(source_->vertical_metrics(), expected);
  const auto mapped = page_->character_map();
  for (int code = 0; code < 256; ++code) {
    const auto glyph = mapped.find(platform::cp437_to_unicode(static_cast<std::uint8_t>(code)));
    if (glyph == mapped.end()) continue;  // reported by the test above
    EXPECT_EQ(page_->glyph(glyph->second).advance, 1233) << code_name(code);
  }
}

TEST_F(WebFontTest, EveryGlyphKeepsItsShapeAndPlace) {
  const auto page_map = page_->character_map();
  const auto source_map = source_->character_map();
  for (int code = 0; code < 256; ++code) {
    const char32_t c = platform::cp437_to_unicode(static_cast<std::uint8_t>(code));
    if (!page_map.contains(c) || !source_map.contains(c)) continue;
    const GlyphMetrics cut = page_->glyph(page_map.at(c));
    const GlyphMetrics whole = source_->glyph(source_map.at(c));
    EXPECT_EQ(cut, whole) << code_name(code) << ": the page's font has " << describe(cut)
                          << ", the whole font " << describe(whole);
  }
}

}  // namespace
