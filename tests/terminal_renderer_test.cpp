/*
 * Tests the terminal renderer in two ways. In the first, screen operations go to a TerminalScreen,
 * its flushes are fed as bytes to a small terminal model, and the cells and cursor that result are
 * compared with the screen's own model. In the second, the same operations go to the renderer and
 * to the cell-by-cell reference, and both must send identical bytes, so output that is right but
 * longer than need be fails too. Fixed tables cover the glyphs, colours and view position. Random
 * work, and whole program sessions on a simulated host, cover mixtures of operations; both use
 * fixed seeds.
 */
#include "platform/terminal/terminal_renderer.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "calculator/main_flow.h"
#include "lifecycle/program.h"
#include "platform/simulated/simulated_platform.h"
#include "tests/escaped.h"
#include "tests/support/reference_renderer.h"

namespace platform {
namespace {

using test_support::escaped;

// A small terminal that understands what a renderer may send (and nothing more): a test
// fails if the renderer relies on anything else.
class MiniTerminal {
 public:
  struct Cell {
    int code = -1;       // code page 437 code; -1: never written
    int attribute = -1;  // -1: the terminal's default colours
  };

  // Builds the way back from a glyph's UTF-8 bytes to its code. Code 0 is left out because it
  // draws as a blank, just as 32 does, and the bytes could not tell them apart. The cursor starts
  // on the last row, column 1.
  explicit MiniTerminal(TerminalSize size) : size_(size), cells_(cells_for(size)) {
    for (int code = 1; code < 256; ++code) {
      reverse_[std::string(glyph_bytes(static_cast<std::uint8_t>(code), GlyphEncoding::kUtf8))] =
          code;
    }
    row_ = size.rows;
  }

  // step() returns the index of the first byte it did not use. Nothing is carried over between
  // calls, so each call must hold whole sequences and whole glyphs; one cut off at the end is a
  // failure.
  void feed(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) i = step(bytes, i);
  }

  // Rows and columns count from 1 and are not checked. Cells lie row after row: at 80 columns, row
  // 2 column 3 is index 82.
  const Cell& at(int row, int column) const {
    return cells_[static_cast<std::size_t>((row - 1) * size_.columns + column - 1)];
  }
  int row() const { return row_; }
  int column() const { return column_; }
  bool visible() const { return visible_; }
  int shape() const { return shape_; }
  int bells() const { return bells_; }
  bool autowrap() const { return autowrap_; }
  // Every cell goes back to "never written", so a test passes after a resize only if the renderer
  // draws each visible cell again. The cursor is pulled inside the new size; colours, margins and
  // modes stay.
  void resize(TerminalSize size) {
    size_ = size;
    cells_ = cells_for(size);
    row_ = std::min(row_, size.rows);
    column_ = std::min(column_, size.columns);
  }

 private:
  static std::vector<Cell> cells_for(TerminalSize size) {
    return std::vector<Cell>(static_cast<std::size_t>(size.rows * size.columns));
  }
  Cell& cell(int row, int column) {
    return cells_[static_cast<std::size_t>((row - 1) * size_.columns + column - 1)];
  }
  // ANSI numbers colours with red as bit 0 and blue as bit 2, the attribute byte the other way
  // round, so from_ansi swaps the two. For 1;33;44, foreground 3 becomes 6, bright makes it 14,
  // and background 4 becomes 1, giving 0x1E. While either colour is the terminal's default no
  // attribute byte matches, hence -1.
  int current_attribute() const {
    if (fg_ < 0 || bg_ < 0) return -1;
    auto from_ansi = [](int c) { return (c & 2) | ((c & 1) << 2) | ((c & 4) >> 2); };
    return from_ansi(fg_) | (bright_ ? 8 : 0) | (from_ansi(bg_) << 4) | (blink_ ? 0x80 : 0);
  }
  // Copies from the top down, so each row is read before it is overwritten. The row that comes in
  // takes the colours in effect, which makes the attribute set before a scroll part of what the
  // tests check.
  void scroll_region_up() {
    for (int r = top_; r < bottom(); ++r) {
      for (int c = 1; c <= size_.columns; ++c) cell(r, c) = cell(r + 1, c);
    }
    for (int c = 1; c <= size_.columns; ++c) cell(bottom(), c) = {32, current_attribute()};
  }
  // A stored 0 means that no bottom margin is set, so the answer follows the terminal's size
  // through a resize.
  int bottom() const { return bottom_ == 0 ? size_.rows : bottom_; }

  std::size_t step(std::string_view b, std::size_t i) {
    const auto byte = static_cast<unsigned char>(b[i]);
    switch (byte) {
      case '\r':
        column_ = 1;
        return i + 1;
      case '\n':
        // Only a line feed on the bottom margin scrolls. With margins 1 to 24 on 25 rows, one on
        // row 24 scrolls the region and one on row 25 does nothing. The column stays as it is in
        // each case; returning to column 1 takes a carriage return.
        if (row_ == bottom()) {
          scroll_region_up();
        } else if (row_ < size_.rows) {
          ++row_;
        }
        return i + 1;
      case '\b':
        if (column_ > 1) --column_;
        return i + 1;
      case '\a':
        ++bells_;
        return i + 1;
      case 0x1b:
        return csi(b, i);
      default:
        break;
    }
    EXPECT_GE(byte, 32) << "raw control byte " << int(byte);
    // The first byte gives the length of the UTF-8 glyph: C3 starts the two bytes of e-acute, E2
    // the three bytes of a shading block. Four-byte forms are not expected from the glyph table.
    const std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : 3;
    const auto found = reverse_.find(std::string(b.substr(i, length)));
    EXPECT_NE(found, reverse_.end()) << "not a glyph: " << escaped(b.substr(i, length));
    // -2 stands for bytes that are no glyph. It equals neither a code nor the -1 of an unwritten
    // cell, so the cell also fails a later comparison with the model.
    cell(row_, column_) = {found == reverse_.end() ? -2 : found->second, current_attribute()};
    // Writing the last column leaves the cursor on it, as terminals do with autowrap off. A
    // further glyph would overwrite that cell instead of going to the next row.
    if (column_ < size_.columns) ++column_;
    return i + length;
  }

  // Reads one control sequence and returns the index after its final byte. Any byte other than a
  // digit, a semicolon or a space ends it.
  std::size_t csi(std::string_view b, std::size_t i) {
    EXPECT_EQ(b.substr(i, 2), "\x1b[");
    i += 2;
    bool private_mode = false;
    if (i < b.size() && b[i] == '?') {
      private_mode = true;
      ++i;
    }
    // Starting with one 0 gives an omitted parameter a value: "\x1b[H" yields {0}, "\x1b[5;5H"
    // yields {5, 5}. A semicolon opens the next parameter, again at 0.
    std::vector<int> params{0};
    std::string intermediate;
    while (i < b.size()) {
      const char c = b[i++];
      if (c >= '0' && c <= '9') {
        params.back() = params.back() * 10 + (c - '0');
      } else if (c == ';') {
        params.push_back(0);
      } else if (c == ' ') {
        intermediate += c;
      } else {
        apply(c, private_mode, intermediate, params);
        return i;
      }
    }
    ADD_FAILURE() << "unfinished sequence";
    return i;
  }

  // ASSERT macros need a function that returns nothing, which is why the checks that give up on a
  // sequence stand here and not in step() or csi(). A failed one leaves only this function; csi()
  // still returns the next index and the rest of the frame is read.
  void apply(char final_byte, bool private_mode, const std::string& intermediate,
             const std::vector<int>& p) {
    // A parameter that is missing or 0 counts as the fallback, as terminals treat it for motions
    // and margins: "\x1b[C" moves one column.
    auto arg = [&](std::size_t k, int fallback) {
      return k < p.size() && p[k] != 0 ? p[k] : fallback;
    };
    if (private_mode) {
      ASSERT_TRUE(final_byte == 'h' || final_byte == 'l');
      if (p[0] == 25) visible_ = final_byte == 'h';
      if (p[0] == 7) autowrap_ = final_byte == 'h';
      return;
    }
    // A space before the final byte marks the cursor shape sequence. Its number is kept as sent,
    // so tests can compare it with 4 (underline), 2 (block) or 0 (the terminal's default).
    if (intermediate == " ") {
      ASSERT_EQ(final_byte, 'q');
      shape_ = p[0];
      return;
    }
    switch (final_byte) {
      case 'H':
        row_ = std::min(arg(0, 1), size_.rows);
        column_ = std::min(arg(1, 1), size_.columns);
        break;
      case 'B':
        row_ = std::min(row_ + arg(0, 1), size_.rows);
        break;
      case 'C':
        column_ = std::min(column_ + arg(0, 1), size_.columns);
        break;
      case 'D':
        column_ = std::max(column_ - arg(0, 1), 1);
        break;
      case 'K':
        ASSERT_EQ(p[0], 0);
        // The erase includes the cursor's own cell and fills with the colours in effect, so an
        // erase sent under the wrong attribute shows up as wrong cells.
        for (int c = column_; c <= size_.columns; ++c) cell(row_, c) = {32, current_attribute()};
        break;
      case 'J':
        ASSERT_EQ(p[0], 2);
        for (Cell& c : cells_) c = {32, current_attribute()};
        break;
      case 'r':
        // "\x1b[1;24r" sets the margins to rows 1 and 24; "\x1b[r" gives 1 and 0, the whole
        // screen. Either form sends the cursor home, so a renderer that counted on its old
        // position after a scroll would draw in the wrong place.
        top_ = arg(0, 1);
        bottom_ = p.size() > 1 ? p[1] : 0;
        row_ = column_ = 1;
        break;
      case 'm':
        // The numbers apply from left to right. A leading 0 therefore clears bright and blink from
        // the attribute before, and what follows it sets the new one from scratch.
        for (int v : p) {
          if (v == 0) {
            fg_ = bg_ = -1;
            bright_ = blink_ = false;
          } else if (v == 1) {
            bright_ = true;
          } else if (v == 5) {
            blink_ = true;
          } else if (v >= 30 && v <= 37) {
            fg_ = v - 30;
          } else if (v >= 40 && v <= 47) {
            bg_ = v - 40;
          } else {
            ADD_FAILURE() << "SGR " << v;
          }
        }
        break;
      default:
        ADD_FAILURE() << "unexpected final byte " << final_byte;
    }
  }

  TerminalSize size_;
  std::vector<Cell> cells_;
  std::map<std::string, int> reverse_;
  int row_ = 1;
  int column_ = 1;
  int top_ = 1;
  int bottom_ = 0;
  // ANSI colour numbers 0 to 7, or -1 for the terminal's default colour.
  int fg_ = -1;
  int bg_ = -1;
  bool bright_ = false;
  bool blink_ = false;
  bool visible_ = true;
  bool autowrap_ = true;
  int shape_ = 0;
  int bells_ = 0;
};

// The terminal shows the screen's model: every cell it can show, and the cursor.
void expect_shows_model(const MiniTerminal& terminal, const TerminalScreen& screen,
                        const std::string& context) {
  const TerminalSize size = screen.size();
  // On a terminal larger than the model only the part the model covers is compared; on a smaller
  // one, only the part in view.
  const int rows = std::min(size.rows, kScreenRows);
  const int columns = std::min(size.columns, kScreenColumns);
  const ScreenModel& model = screen.model();
  const int top = screen.view_top();
  const int left = screen.view_left();
  // The cursor's row must lie in the view whether the cursor is visible or not.
  EXPECT_GE(model.cursor.row, top) << context;
  EXPECT_LT(model.cursor.row, top + rows) << context;
  // The cursor's column is in view, a pending wrap's as column 80.
  EXPECT_GE(std::min(model.cursor.column, kScreenColumns), left) << context;
  EXPECT_LT(std::min(model.cursor.column, kScreenColumns), left + columns) << context;
  for (int r = 1; r <= rows; ++r) {
    for (int c = 1; c <= columns; ++c) {
      // Terminal row r shows model row top + r - 1: with the view's top at 2, terminal row 24
      // shows model row 25. Columns go the same way from `left`.
      const ScreenCell& want = model.cells.at(top + r - 1, left + c - 1);
      const MiniTerminal::Cell& got = terminal.at(r, c);
      // A model cell of code 0 is drawn as a blank, which the terminal reads back as 32.
      const int want_code = want.character == 0 ? 32 : want.character;
      if (got.code != want_code || got.attribute != want.attribute) {
        ADD_FAILURE() << context << ": terminal row " << r << " column " << c << " shows "
                      << got.code << "/" << got.attribute << ", model has " << want_code << "/"
                      << int(want.attribute);
        // One wrong cell usually means many, so the first one ends the comparison and keeps the
        // report to a single line for each bad frame.
        return;
      }
    }
  }
  EXPECT_EQ(terminal.visible(), model.cursor.visible) << context;
  // Where a hidden cursor stands on the terminal is not checked, because the renderer may leave it
  // wherever drawing ended.
  if (model.cursor.visible) {
    EXPECT_EQ(terminal.row(), model.cursor.row - top + 1) << context;
    EXPECT_EQ(terminal.column(), std::min(model.cursor.column, kScreenColumns) - left + 1)
        << context;
    EXPECT_EQ(terminal.shape(), model.cursor.shape == CursorShape::kUnderline ? 4 : 2) << context;
  }
}

// A terminal screen drawing into a MiniTerminal, with every flush recorded.
struct Rig {
  // The callback keeps `this`, so a Rig must stay where it was built. `flushes` and `drawn` are
  // declared after `screen` and built after it, so the callback may run only once the constructor
  // is through.
  explicit Rig(TerminalSize size)
      : terminal(size),
        screen(size, GlyphEncoding::kUtf8,
               [this](std::string_view bytes, const DrawnSettings& settings) {
                 drawn = settings;
                 flushes.emplace_back(bytes);
                 terminal.feed(bytes);
               }) {
    // Brings the terminal to the state the renderer's first frame expects: autowrap off, the
    // user's lines pushed out, the cursor at the bottom left.
    terminal.feed(start_sequence() + scrollback_push(size));
  }

  std::string flush() {
    // The count before and after tells a flush that sent nothing from one that sent a frame.
    // Without it a silent flush would return the previous frame's bytes.
    const std::size_t before = flushes.size();
    screen.show();
    return flushes.size() == before ? std::string() : flushes.back();
  }

  // Each byte of `text` is a character code of the screen, not UTF-8: "\x82" writes one cell,
  // e-acute.
  void write(int row, int column, std::string_view text, std::uint8_t attribute = 7) {
    screen.write_cells(
        row, column, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, attribute);
  }

  void expect_shows_model(const std::string& context) {
    // The qualification is needed: inside the struct the member's name hides the free function.
    platform::expect_shows_model(terminal, screen, context);
  }

  MiniTerminal terminal;
  TerminalScreen screen;
  std::vector<std::string> flushes;
  DrawnSettings drawn;  // as the last frame left the terminal
};

// A terminal found showing the user's lines, drawn on as the POSIX host draws: through a
// ScrollbackPush, at the screen's size of the moment.
struct FoundTerminalRig {
  // Two lines from the top of the screen, which leave the cursor on row 3, column 1;
  // shows_user_lines() relies on that position.
  static constexpr std::string_view kUserLines = "\x1b[Hearlier line\r\n$ statcalc\r\n";

  explicit FoundTerminalRig(TerminalSize size)
      : terminal(size),
        screen(size, GlyphEncoding::kUtf8, [this](std::string_view frame, const DrawnSettings&) {
          // The push is made for the screen's size at this very frame, not the size at
          // construction, and goes out in one write with the frame. It is empty when the frame
          // does not need it.
          std::string bytes = push.before(frame, screen.size());
          bytes += frame;
          writes.push_back(bytes);
          terminal.feed(bytes);
        }) {
    // No push is fed here, unlike in Rig: whether and when it comes is what these tests look at.
    terminal.feed(start_sequence() + std::string(kUserLines));
  }

  bool shows_user_lines() const {
    const std::string_view line = "earlier line";
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (terminal.at(1, static_cast<int>(i) + 1).code != line[i]) return false;
    }
    // The cursor is checked as well, so a line feed or a motion that spoils no text still counts
    // as a disturbance.
    return terminal.at(2, 1).code == '$' && terminal.row() == 3 && terminal.column() == 1;
  }

  MiniTerminal terminal;
  ScrollbackPush push;
  TerminalScreen screen;
  std::vector<std::string> writes;
};

TEST(GlyphsTest, EveryCodeIsAGlyphAndNeverAControlByte) {
  std::map<std::string, int> seen;
  for (int code = 0; code < 256; ++code) {
    const auto c = static_cast<std::uint8_t>(code);
    for (GlyphEncoding encoding : {GlyphEncoding::kUtf8, GlyphEncoding::kAscii}) {
      const std::string_view bytes = glyph_bytes(c, encoding);
      ASSERT_FALSE(bytes.empty()) << code;
      for (char b : bytes) {
        // Plain char may be signed, and then bytes from 0x80 up would compare as less than 32.
        const auto u = static_cast<unsigned char>(b);
        EXPECT_TRUE(u >= 32 && u != 127) << "code " << code << " sends " << escaped(bytes);
        if (encoding == GlyphEncoding::kAscii) {
          EXPECT_LT(u, 127) << code;
        }
      }
    }
    // Two codes with one glyph could not be told apart on the terminal, and MiniTerminal's reverse
    // table would keep just the later. Code 0 is the exception, as it shares the blank with 32.
    if (code != 0) {
      EXPECT_TRUE(seen.emplace(std::string(glyph_bytes(c, GlyphEncoding::kUtf8)), code).second)
          << "codes " << seen[std::string(glyph_bytes(c, GlyphEncoding::kUtf8))] << " and " << code
          << " share a glyph";
    }
  }
  EXPECT_EQ(glyph_bytes(0, GlyphEncoding::kUtf8), " ");
  EXPECT_EQ(glyph_bytes(0x01, GlyphEncoding::kUtf8), "\u263A");
  EXPECT_EQ(glyph_bytes(0x7F, GlyphEncoding::kUtf8), "\u2302");
  EXPECT_EQ(glyph_bytes(0xB0, GlyphEncoding::kUtf8), "\u2591");
  EXPECT_EQ(glyph_bytes(0xFF, GlyphEncoding::kUtf8), "\u00A0");
  EXPECT_EQ(glyph_bytes('A', GlyphEncoding::kUtf8), "A");
  EXPECT_EQ(glyph_bytes(0x01, GlyphEncoding::kAscii), "?");
  EXPECT_EQ(glyph_bytes('~', GlyphEncoding::kAscii), "~");
}

// Each sequence starts with 0, so it does not depend on the attribute before it. In 0x8C the top
// bit gives blink (5), bit 3 bright (1), the low three bits 4, which is red (31), and background 0
// gives 40.
TEST(SgrTest, AttributesAsAnsiColours) {
  EXPECT_EQ(sgr_sequence(0x07), "\x1b[0;37;40m");
  EXPECT_EQ(sgr_sequence(0x70), "\x1b[0;30;47m");
  EXPECT_EQ(sgr_sequence(0x1E), "\x1b[0;1;33;44m");  // yellow on blue: red and blue swap
  EXPECT_EQ(sgr_sequence(0x8C), "\x1b[0;1;5;31;40m");
}

TEST(FollowCursorTest, ViewMovesOnlyToKeepTheCursorRowShown) {
  struct Case {
    int previous_top, cursor_row, rows, top;
  };
  // A cursor below the view becomes its last row: row 25 on 10 rows gives top 16, as 16 + 10 - 1 =
  // 25. A cursor above it becomes its first row, and a terminal with room for all 25 rows keeps
  // top 1.
  const Case cases[] = {
      {1, 25, 25, 1}, {1, 25, 50, 1}, {1, 24, 24, 1},  {1, 25, 24, 2},   {2, 24, 24, 2},
      {2, 1, 24, 1},  {2, 25, 24, 2}, {1, 25, 10, 16}, {16, 10, 10, 10}, {9, 3, 1, 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(follow_cursor(c.previous_top, c.cursor_row, c.rows), c.top)
        << "previous top " << c.previous_top << ", cursor row " << c.cursor_row << ", " << c.rows
        << " rows";
  }
}

// On a narrow terminal the view starts at column 1 while the cursor's column fits from there;
// beyond, it keeps its place while it shows the cursor and moves by whole steps of half its
// width when the cursor passes an edge, never past column 80; a pending wrap (column 81)
// counts as column 80.
TEST(FollowCursorColumnTest, TheViewMovesByHalfItsWidth) {
  struct Case {
    int previous_left, cursor_column, columns, left;
  };
  // With 40 columns a step is 20: column 41 moves the view to 21, column 61 needs two steps and
  // gives 41. With 60 columns one step from 1 would give 31, but 21 already ends at column 80, so
  // it stops there. From left 41, column 40 goes straight to 1 and not to 21, because it fits from
  // column 1. A previous left out of range, 99, is brought back to 41.
  const Case cases[] = {
      {1, 80, 80, 1},   {1, 81, 80, 1},   {1, 80, 132, 1},  {1, 40, 40, 1},   {1, 41, 40, 21},
      {1, 61, 40, 41},  {1, 81, 40, 41},  {41, 60, 40, 41}, {41, 40, 40, 1},  {41, 1, 40, 1},
      {21, 20, 40, 1},  {21, 60, 40, 21}, {1, 60, 60, 1},   {1, 61, 60, 21},  {1, 80, 60, 21},
      {21, 21, 60, 1},  {21, 20, 60, 1},  {1, 79, 79, 1},   {1, 80, 79, 2},   {2, 1, 79, 1},
      {2, 2, 79, 1},    {1, 50, 1, 50},   {60, 41, 20, 40}, {30, 5, 60, 1},   {99, 80, 40, 41},
      {41, 45, 40, 41}, {41, 41, 40, 41}, {21, 61, 60, 21}, {41, 61, 40, 41},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(follow_cursor_column(c.previous_left, c.cursor_column, c.columns), c.left)
        << "previous left " << c.previous_left << ", cursor column " << c.cursor_column << ", "
        << c.columns << " columns";
  }
}

// The key labels as the text screen draws them on row 25.
std::string key_label_row() {
  std::string labels;
  for (int n = 1; n <= 10; ++n) {
    labels += std::to_string(n);
    // Pads to the end of the label's field of 8, so "2" starts at column 9 and the ten fields fill
    // the 80 columns exactly.
    labels.resize(static_cast<std::size_t>(n) * 8, ' ');
  }
  return labels;
}

TEST(ViewTopTest, TheBottomLineIsShownWithTheCursorWhileItHoldsTheKeyLabels) {
  struct Case {
    int rows, previous_top, cursor_row;
    bool labels;
    int top;
  };
  // Row 25 is in view when the top is 26 - rows: 2 on 24 rows, 16 on 10. With labels on, that top
  // is taken if the cursor's row is at or below it. Cursor row 15 on 10 rows is not, so the view
  // moves just far enough to show it, to 6. With labels off and the cursor in the window, the view
  // ends at row 24 at the latest: 15 on 10 rows.
  const Case cases[] = {
      {24, 1, 10, true, 2},     // the labels come into view, the cursor's row stays
      {24, 1, 24, true, 2},     // the cursor on the window's last row
      {24, 2, 1, true, 1},      // both cannot fit: the cursor's row wins
      {24, 1, 1, true, 1},      // and where the view was already
      {24, 2, 10, false, 1},    // labels off: the window's first row comes back
      {24, 1, 25, false, 2},    // the cursor on a blank bottom line
      {24, 2, 24, false, 1},    // and off it again
      {10, 1, 5, true, 1},      // far from the bottom: the view follows the cursor
      {10, 1, 15, true, 6},     // (as little as it can)
      {10, 6, 16, true, 16},    // near enough: the labels on the last row
      {10, 16, 12, true, 12},   // the cursor moves up out of the view
      {10, 16, 20, false, 15},  // labels off, the cursor below: one row up
      {1, 1, 7, true, 7},       // one row: the cursor's
      {1, 7, 25, true, 25},     // the cursor on the labels' row
      {25, 1, 10, true, 1},     // room for everything
      {40, 1, 1, true, 1},      // also on a larger terminal
  };
  for (const Case& c : cases) {
    ScreenModel model;
    // Without labels row 25 keeps the blanks of a new model, which is how view_top() can tell the
    // two cases apart.
    if (c.labels) {
      const std::string labels = key_label_row();
      model.cells.write(25, 1, {reinterpret_cast<const std::uint8_t*>(labels.data()), 80}, 7);
    }
    model.cursor.row = c.cursor_row;
    EXPECT_EQ(view_top(model, c.previous_top, c.rows), c.top)
        << c.rows << " rows, previous top " << c.previous_top << ", cursor row " << c.cursor_row
        << (c.labels ? ", key labels on" : ", bottom line blank");
  }
}

TEST(StartAndLeaveTest, AutowrapOffWhileDrawingAndEachSettingBackAfter) {
  // One line feed for each row moves everything on the screen up and out of sight, and the
  // carriage return leaves the cursor in column 1.
  EXPECT_EQ(scrollback_push({24, 80}), std::string(24, '\n') + "\r");
  MiniTerminal terminal({24, 80});
  terminal.feed(start_sequence());
  EXPECT_FALSE(terminal.autowrap());
  terminal.feed(autowrap_undo());
  EXPECT_TRUE(terminal.autowrap());
  terminal.feed("\x1b[?25l" + cursor_visibility_undo());
  EXPECT_TRUE(terminal.visible());
  EXPECT_EQ(attributes_undo(), "\x1b[0m");
  // The shape found at start, or the terminal's default where it did not say.
  for (const auto& [found, shape] : {std::pair{std::optional<int>(5), 5}, {std::nullopt, 0}}) {
    // Both rounds start from the block shape, 2, so the undo has to send something to reach 5 or
    // 0.
    terminal.feed(cursor_shape_sequence(CursorShape::kHalfBlock));
    EXPECT_EQ(terminal.shape(), 2);
    terminal.feed(cursor_shape_undo(found));
    EXPECT_EQ(terminal.shape(), shape);
  }
}

TEST(ScrollbackPushTest, GoesInFrontOfTheFirstFrameThatDraws) {
  struct Case {
    const char* name;
    std::vector<std::string> frames;
    int first_draw;  // the frame that gets the push; -1: none
  };
  const Case cases[] = {
      {"a first frame that draws", {"\x1b[?25l\x1b[2J", "abc", "\a"}, 0},
      {"bells before the first draw", {"\a", "\a", "\x1b[Habc", "\a", "d"}, 2},
      {"a bell that starts a frame that draws", {"\aabc", "\a"}, 0},
      {"bells alone", {"\a", "\a"}, -1},
      {"empty frames", {"", "\a", ""}, -1},
  };
  for (const Case& c : cases) {
    ScrollbackPush push;
    for (std::size_t i = 0; i < c.frames.size(); ++i) {
      // The terminal grows between frames: the push is for the size at the draw.
      const TerminalSize size{20 + static_cast<int>(i), 80};
      // In "bells before the first draw" the first frame that draws is frame 2, when the terminal
      // has 22 rows, so 22 line feeds are expected and not the 20 of the start.
      const std::string expected =
          static_cast<int>(i) == c.first_draw ? scrollback_push(size) : std::string();
      EXPECT_EQ(escaped(push.before(c.frames[i], size)), escaped(expected))
          << c.name << ", frame " << i << ": " << escaped(c.frames[i]);
    }
    EXPECT_EQ(push.written(), c.first_draw >= 0) << c.name;
  }
}

TEST(TerminalScreenTest, FindsTheCursorAtTheBottomLeft) {
  // The model has 25 rows, so a terminal of 40 rows starts with the model's cursor on row 25, and
  // one of 24 rows with it on row 24.
  EXPECT_EQ(Rig({24, 80}).screen.cursor().row, 24);
  EXPECT_EQ(Rig({40, 100}).screen.cursor().row, 25);
  EXPECT_EQ(Rig({25, 80}).screen.cursor().column, 1);
}

TEST(TerminalScreenTest, FlushSendsNothingWhenNothingChanged) {
  Rig rig({25, 80});
  rig.write(3, 5, "hello");
  rig.screen.hide_cursor();
  EXPECT_NE(rig.flush(), "");
  EXPECT_EQ(rig.flush(), "");
  rig.screen.hide_cursor();
  rig.screen.place_cursor(7, 7);  // a hidden cursor is not moved on the terminal
  EXPECT_EQ(rig.flush(), "");
  // Writing the same text again is an operation on the model, but no cell differs from what the
  // terminal shows, so no bytes may go out.
  rig.write(3, 5, "hello");
  EXPECT_EQ(rig.flush(), "");
  rig.expect_shows_model("unchanged");
}

TEST(TerminalScreenTest, TypedCharacterAtTheCursorCostsItsGlyph) {
  Rig rig({25, 80});
  rig.screen.blank_rows(1, 25);
  rig.write(10, 1, "how many numbres: ");
  // The prompt is 18 characters long, so the entry starts at column 19.
  rig.screen.place_cursor(10, 19);
  rig.screen.show_cursor(CursorShape::kUnderline);
  rig.flush();
  rig.write(10, 19, "4");
  rig.screen.hide_cursor();  // the editor hides and shows the cursor around its work
  rig.screen.place_cursor(10, 20);
  rig.screen.show_cursor(CursorShape::kUnderline);
  // Writing the glyph already takes the terminal's cursor to column 20, where the model wants it,
  // and the hide and show cancel out before the flush. So neither motion nor visibility bytes are
  // due.
  EXPECT_EQ(rig.flush(), "4");
  rig.write(10, 20, "\x82");
  rig.screen.place_cursor(10, 21);
  EXPECT_EQ(rig.flush(), "\u00E9");
  rig.expect_shows_model("typed");
}

TEST(TerminalScreenTest, FirstDrawErasesOnceThenWritesOnlyTheText) {
  Rig rig({25, 80});
  rig.screen.blank_rows(1, 25);
  rig.write(1, 1, "abc");
  rig.screen.hide_cursor();
  // The order counts: the cursor is hidden before anything is drawn, the colours come before the
  // erase because terminals fill with the background in effect, and the erase does not move the
  // cursor, so going home needs its own sequence.
  EXPECT_EQ(escaped(rig.flush()), escaped("\x1b[?25l\x1b[0;37;40m\x1b[2J\x1b[Habc"));
  rig.expect_shows_model("first draw");
}

TEST(TerminalScreenTest, NothingButTheBellUntilTheModelFirstChanges) {
  // A run with both standard streams redirected never draws: its flushes and the end's must
  // leave the user's lines as they are, bells aside.
  FoundTerminalRig rig({25, 80});
  rig.screen.show();
  EXPECT_TRUE(rig.writes.empty());
  rig.screen.bell();
  rig.screen.show();
  // The second show must add nothing, as the first one used up the bell.
  rig.screen.show();
  EXPECT_EQ(rig.writes, std::vector<std::string>{"\a"});
  EXPECT_EQ(rig.terminal.bells(), 1);
  EXPECT_TRUE(rig.shows_user_lines());
  EXPECT_FALSE(rig.push.written());

  // The first change draws, behind the push.
  rig.screen.hide_cursor();
  rig.screen.blank_rows(1, 25);
  rig.screen.write_cells(1, 1, std::span(reinterpret_cast<const std::uint8_t*>("abc"), 3), 7);
  rig.screen.show();
  ASSERT_EQ(rig.writes.size(), 2u);
  EXPECT_EQ(escaped(rig.writes[1]),
            escaped(scrollback_push({25, 80}) + "\x1b[?25l\x1b[0;37;40m\x1b[2J\x1b[Habc"));
  expect_shows_model(rig.terminal, rig.screen, "first draw");
  // Once the screen has been drawn, a bell is still just its byte, with no second push and no
  // repaint.
  rig.screen.bell();
  rig.screen.show();
  EXPECT_EQ(rig.writes.back(), "\a");
}

TEST(TerminalScreenTest, AResizeBeforeTheFirstDrawDrawsNothing) {
  FoundTerminalRig rig({25, 80});
  rig.terminal.resize({24, 80});
  // The resize emptied the model terminal's cells, so the user's lines are put back before
  // checking that the renderer leaves them alone.
  rig.terminal.feed(FoundTerminalRig::kUserLines);
  rig.screen.resize({24, 80});
  rig.screen.show();
  EXPECT_TRUE(rig.writes.empty());
  EXPECT_TRUE(rig.shows_user_lines());

  // The push that comes with the first draw fills the new size.
  rig.screen.hide_cursor();
  rig.screen.place_cursor(24, 1);
  rig.screen.show();
  ASSERT_EQ(rig.writes.size(), 1u);
  EXPECT_TRUE(rig.writes[0].starts_with(scrollback_push({24, 80}))) << escaped(rig.writes[0]);
  expect_shows_model(rig.terminal, rig.screen, "first draw at 80 x 24");
}

TEST(TerminalScreenTest, CursorShapesAndVisibility) {
  Rig rig({25, 80});
  rig.screen.blank_rows(1, 25);
  rig.screen.hide_cursor();
  rig.flush();
  // What the frames leave set, for the end to undo.
  EXPECT_TRUE(rig.drawn.attributes);
  EXPECT_TRUE(rig.drawn.cursor_hidden);
  // The cursor has not been shown yet, so no frame has sent a shape and there is none to undo.
  EXPECT_EQ(rig.drawn.cursor_shape, std::nullopt);
  rig.screen.place_cursor(5, 5);
  rig.screen.show_cursor(CursorShape::kHalfBlock);
  // The cursor is moved and shaped before it is made visible, so it never appears in the old place
  // or with the old shape.
  EXPECT_EQ(escaped(rig.flush()), escaped("\x1b[5;5H\x1b[2 q\x1b[?25h"));
  EXPECT_EQ(rig.drawn.cursor_shape, CursorShape::kHalfBlock);
  EXPECT_FALSE(rig.drawn.cursor_hidden);
  // A resize to the same size still forces a full repaint, which must also send the cursor's
  // settings again.
  rig.screen.resize({25, 80});
  rig.flush();
  EXPECT_EQ(rig.drawn.cursor_shape, CursorShape::kHalfBlock);  // given again by the repaint
  rig.screen.show_cursor(CursorShape::kUnderline);
  EXPECT_EQ(escaped(rig.flush()), escaped("\x1b[4 q"));
  // The shape's bytes the end needs to make it again are the ones a frame sends.
  for (const CursorShape shape : {CursorShape::kUnderline, CursorShape::kHalfBlock}) {
    // Flushing the other shape first makes sure that the next flush has a change to send.
    rig.screen.show_cursor(shape == CursorShape::kUnderline ? CursorShape::kHalfBlock
                                                            : CursorShape::kUnderline);
    rig.flush();
    rig.screen.show_cursor(shape);
    EXPECT_EQ(escaped(rig.flush()), escaped(cursor_shape_sequence(shape)));
  }
  rig.screen.hide_cursor();
  EXPECT_EQ(escaped(rig.flush()), escaped("\x1b[?25l"));
}

TEST(TerminalScreenTest, BellIsByteSevenAndNothingElse) {
  Rig rig({25, 80});
  // The first draw has to be over before the bell; otherwise the flush would hold the frame as
  // well.
  rig.screen.hide_cursor();
  rig.flush();
  rig.screen.bell();
  EXPECT_EQ(rig.flush(), "\a");
  EXPECT_EQ(rig.terminal.bells(), 1);
  // Many bells between two flushes ring once.
  for (int i = 0; i < 100000; ++i) rig.screen.bell();
  EXPECT_EQ(rig.flush(), "\a");
  EXPECT_EQ(rig.flush(), "");
}

TEST(TerminalScreenTest, AllCodesDrawAsTheirGlyphs) {
  Rig rig({25, 80});
  for (int code = 0; code < 256; ++code) {
    const auto c = static_cast<std::uint8_t>(code);
    // The codes fill the rows from the left, 80 to a row: code 255 lands on row 4, column 16.
    rig.screen.write_cells(1 + code / 80, 1 + code % 80, std::span(&c, 1), 7);
  }
  rig.screen.hide_cursor();
  const std::string bytes = rig.flush();
  for (char b : bytes) {
    const auto u = static_cast<unsigned char>(b);
    // Codes below 32 must go out as glyphs. The control bytes allowed here are those the renderer
    // itself uses for sequences and cursor motions; a bell or a tab would mean a raw code.
    EXPECT_TRUE(u >= 32 || u == 0x1b || u == '\r' || u == '\n' || u == '\b') << int(u);
  }
  rig.expect_shows_model("all codes");
}

TEST(TerminalScreenTest, WindowScrollUsesAScrollRegionWhenShorter) {
  Rig rig({25, 80});
  // Each row has its own letter, so after a scroll every window row differs. Repainting would take
  // 60 glyphs on each of 23 rows, 1380 bytes, where the scroll region needs fewer than 40.
  for (int r = 1; r <= 25; ++r) rig.write(r, 1, std::string(60, static_cast<char>('A' + r)));
  rig.screen.hide_cursor();
  rig.flush();
  rig.screen.scroll_window_up();
  rig.write(24, 1, "new");
  const std::string bytes = rig.flush();
  // The region ends at row 24, so the bottom line stays where it is.
  EXPECT_NE(bytes.find("\x1b[1;24r"), std::string::npos) << escaped(bytes);
  EXPECT_LT(bytes.size(), 40u) << escaped(bytes);
  rig.expect_shows_model("scrolled");

  // Three scrolls of a screen that then changes everywhere: repainting is no longer longer.
  rig.screen.scroll_window_up();
  rig.screen.scroll_window_up();
  for (int r = 1; r <= 24; ++r) rig.write(r, 1, std::string(80, static_cast<char>('a' + r)));
  rig.flush();
  rig.expect_shows_model("scrolled and rewritten");
}

TEST(TerminalScreenTest, ShortTerminalShowsTheRowsAroundTheCursor) {
  Rig rig({24, 80});
  rig.screen.blank_rows(1, 25);
  for (int r = 1; r <= 24; ++r) rig.write(r, 1, "row " + std::to_string(r));
  rig.screen.place_cursor(10, 1);
  rig.screen.hide_cursor();
  rig.flush();
  rig.expect_shows_model("cursor on row 10");
  // Column 5 of "row 1" is its digit, which shows that the view starts at row 1.
  EXPECT_EQ(rig.terminal.at(1, 5).code, '1');

  // The bottom line, blank, is shown while the cursor stands on it.
  rig.screen.place_cursor(25, 3);
  rig.screen.show_cursor(CursorShape::kUnderline);
  rig.flush();
  rig.expect_shows_model("cursor on row 25");
  // With the top at 2, terminal row 23 shows "row 24", whose sixth character is the 4.
  EXPECT_EQ(rig.terminal.at(23, 6).code, '4');
  EXPECT_EQ(rig.terminal.row(), 24);

  rig.screen.place_cursor(10, 1);
  rig.flush();
  rig.expect_shows_model("cursor back on row 10");
  EXPECT_EQ(rig.terminal.at(1, 5).code, '1');
}

TEST(TerminalScreenTest, KeyLabelsOnAShortTerminalShowOnItsLastRow) {
  Rig rig({24, 80});
  rig.screen.blank_rows(1, 25);
  for (int r = 1; r <= 24; ++r) rig.write(r, 1, "row " + std::to_string(r));
  rig.screen.place_cursor(10, 7);
  rig.screen.show_cursor(CursorShape::kUnderline);
  rig.flush();
  EXPECT_EQ(rig.screen.view_top(), 1);

  rig.write(25, 1, key_label_row());
  rig.flush();
  rig.expect_shows_model("labels on");
  EXPECT_EQ(rig.screen.view_top(), 2);
  // Terminal row 24 now shows model row 25, with label 1 in column 1 and label 2 in column 9. The
  // cursor's model row 10 has become terminal row 9.
  EXPECT_EQ(rig.terminal.at(24, 1).code, '1');
  EXPECT_EQ(rig.terminal.at(24, 9).code, '2');
  EXPECT_EQ(rig.terminal.row(), 9);

  // The cursor on row 1 cannot be shown beside them: its row wins.
  rig.screen.place_cursor(1, 7);
  rig.flush();
  rig.expect_shows_model("labels on, the cursor on row 1");
  EXPECT_EQ(rig.screen.view_top(), 1);
  EXPECT_EQ(rig.terminal.at(1, 5).code, '1');

  rig.screen.place_cursor(3, 7);
  rig.flush();
  // Row 3 and row 25 both fit in the view from 2 to 25, so the labels come back.
  EXPECT_EQ(rig.screen.view_top(), 2);

  // Labels off: the window's rows as before.
  rig.screen.blank_rows(25, 25);
  rig.flush();
  rig.expect_shows_model("labels off");
  EXPECT_EQ(rig.screen.view_top(), 1);
  EXPECT_EQ(rig.terminal.at(24, 5).code, '2');
}

TEST(TerminalScreenTest, ResizeRepaintsEverything) {
  Rig rig({25, 80});
  rig.write(2, 2, "kept");
  rig.screen.hide_cursor();
  rig.flush();
  rig.terminal.resize({30, 100});
  rig.screen.resize({30, 100});
  const std::string bytes = rig.flush();
  // The erase is the one thing that can clean cells outside the model's 25 rows and 80 columns, so
  // the repaint after a resize has to contain it even where drawing over would be shorter.
  EXPECT_NE(bytes.find("\x1b[2J"), std::string::npos) << escaped(bytes);
  rig.expect_shows_model("grown");
  // These columns lie right of the model; they read 32 here because the erase filled them.
  for (int c = 81; c <= 100; ++c) EXPECT_EQ(rig.terminal.at(3, c).code, 32) << c;

  rig.terminal.resize({20, 50});
  rig.screen.resize({20, 50});
  rig.flush();
  rig.expect_shows_model("shrunk");
}

// Random screen work on terminals of several sizes: after every flush the terminal shows the
// model, whatever mix of writes, scrolls, blanks and cursor changes came before.
TEST(TerminalScreenTest, RandomWorkAlwaysEndsWithTheModelShown) {
  const TerminalSize sizes[] = {{25, 80}, {24, 80}, {40, 132}, {20, 60}, {1, 10}};
  for (const TerminalSize size : sizes) {
    // The seed is fixed, so a failing round can be run again.
    std::mt19937 random(12345);
    Rig rig(size);
    auto pick = [&random](int low, int high) {
      return std::uniform_int_distribution<int>(low, high)(random);
    };
    for (int round = 0; round < 300; ++round) {
      const int operations = pick(1, 6);
      for (int k = 0; k < operations; ++k) {
        switch (pick(0, 9)) {
          case 0:
            rig.screen.scroll_window_up();
            break;
          case 1: {
            const int first = pick(1, 25);
            rig.screen.blank_rows(first, pick(first, 25));
            break;
          }
          case 2:
            rig.screen.place_cursor(pick(1, 25), pick(1, 80));
            break;
          case 3:
            if (pick(0, 1) == 0) {
              rig.screen.hide_cursor();
            } else {
              rig.screen.show_cursor(pick(0, 1) == 0 ? CursorShape::kUnderline
                                                     : CursorShape::kHalfBlock);
            }
            break;
          default: {
            const int column = pick(1, 80);
            // At most 81 - column cells, so a run ends at column 80 at the latest: from column 80
            // it is a single cell.
            std::vector<std::uint8_t> run(static_cast<std::size_t>(pick(1, 81 - column)));
            for (std::uint8_t& c : run)
              c = static_cast<std::uint8_t>(pick(0, 3) ? pick(32, 126) : pick(0, 255));
            rig.screen.write_cells(pick(1, 25), column, run, pick(0, 7) ? 7 : 0x1F);
            break;
          }
        }
      }
      rig.flush();
      rig.expect_shows_model(std::to_string(size.rows) + "x" + std::to_string(size.columns) +
                             ", round " + std::to_string(round));
      // After one wrong frame the terminal and the renderer's idea of it disagree, and later
      // rounds would only repeat the failure.
      if (HasFailure()) return;
    }
  }
}

// The terminal screen beside the reference one: every operation goes to both, and every flush
// must send the same bytes from both.
class ComparedScreen final : public ConsoleScreen {
 public:
  // The callback appends, so a flush that sends its bytes in several pieces is compared as a
  // whole. `sent_` is built after `real_`, which is why nothing may be sent while `real_` is being
  // constructed.
  ComparedScreen(TerminalSize size, GlyphEncoding encoding)
      : real_(size, encoding,
              [this](std::string_view bytes, const DrawnSettings&) { sent_ += bytes; }),
        reference_(size, encoding) {}

  void write_cells(int row, int column, std::span<const std::uint8_t> characters,
                   std::uint8_t attribute) override {
    real_.write_cells(row, column, characters, attribute);
    reference_.write_cells(row, column, characters, attribute);
  }
  void scroll_window_up() override {
    real_.scroll_window_up();
    reference_.scroll_window_up();
  }
  void blank_rows(int first, int last) override {
    real_.blank_rows(first, last);
    reference_.blank_rows(first, last);
  }
  void place_cursor(int row, int column) override {
    real_.place_cursor(row, column);
    reference_.place_cursor(row, column);
  }
  void show_cursor(CursorShape shape) override {
    real_.show_cursor(shape);
    reference_.show_cursor(shape);
  }
  void hide_cursor() override {
    real_.hide_cursor();
    reference_.hide_cursor();
  }
  void bell() override {
    real_.bell();
    reference_.bell();
  }
  // Both screens get the same operations, so the program can be given the real one's cursor.
  CursorState cursor() const override { return real_.cursor(); }

  // The console shows the screen before each wait.
  void show() override { flush("a show before a wait"); }

  // Flushes both; false (with a failure that says where) when they differ.
  bool flush(const std::string& context) {
    sent_.clear();
    real_.show();
    const std::string expected = reference_.flush();
    ++flushes_;
    bytes_ += expected.size();
    // The views are compared too. Over blank rows two different views can send the same bytes, and
    // the difference would surface only in some later frame, far from its cause.
    if (sent_ != expected || real_.view_top() != reference_.view_top() ||
        real_.view_left() != reference_.view_left()) {
      ADD_FAILURE() << context << ", flush " << flushes_ << " at " << real_.size().rows << "x"
                    << real_.size().columns << ":\n  sent     " << escaped(sent_) << "\n  expected "
                    << escaped(expected) << "\n  view tops " << real_.view_top() << " and "
                    << reference_.view_top();
      return false;
    }
    return true;
  }
  void resize(TerminalSize size) {
    real_.resize(size);
    reference_.resize(size);
  }
  std::size_t flushes() const { return flushes_; }
  std::size_t bytes() const { return bytes_; }

 private:
  TerminalScreen real_;
  test_support::ReferenceScreen reference_;
  std::string sent_;
  std::size_t flushes_ = 0;
  std::size_t bytes_ = 0;
};

// Sizes around the edges of the 25 x 80 model: exact, a row or a column short, larger both ways,
// larger one way and much smaller the other, and a single cell.
const TerminalSize kComparedSizes[] = {{25, 80}, {24, 80}, {50, 132}, {10, 40},
                                       {23, 79}, {2, 81},  {1, 1},    {26, 20}};

// Random screen work of every kind, on terminals of many sizes and in both encodings, with
// resizes and bells between flushes.
TEST(RendererAgainstReferenceTest, RandomScreenWork) {
  for (const GlyphEncoding encoding : {GlyphEncoding::kUtf8, GlyphEncoding::kAscii}) {
    for (const TerminalSize size : kComparedSizes) {
      // The seed comes from the size, 25080 for 25 x 80, so each size has its own repeatable work,
      // and the two encodings get the same work for the same size.
      std::mt19937 random(static_cast<unsigned>(size.rows * 1000 + size.columns));
      auto pick = [&random](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
      };
      ComparedScreen screen(size, encoding);
      const std::string context =
          std::string(encoding == GlyphEncoding::kUtf8 ? "UTF-8" : "ASCII") + " from " +
          std::to_string(size.rows) + "x" + std::to_string(size.columns);
      for (int round = 0; round < 400; ++round) {
        // Rounds of a few small changes, as typing makes, and now and then a large one.
        const int operations = pick(0, 9) == 0 ? pick(10, 60) : pick(1, 4);
        for (int k = 0; k < operations; ++k) {
          switch (pick(0, 12)) {
            case 0:
              screen.scroll_window_up();
              break;
            case 1: {
              const int first = pick(1, 25);
              screen.blank_rows(first, pick(first, 25));
              break;
            }
            case 2:
              screen.place_cursor(pick(1, 25), pick(1, 80));
              break;
            case 3:
              if (pick(0, 1) == 0) {
                screen.hide_cursor();
              } else {
                screen.show_cursor(pick(0, 1) == 0 ? CursorShape::kUnderline
                                                   : CursorShape::kHalfBlock);
              }
              break;
            case 4:
              screen.bell();
              break;
            case 5:
              // A resize is rare, one in six of these turns, so that the renderer mostly works
              // from what it knows to be on the terminal. Half of them return to the starting
              // size, which keeps that size in the test.
              if (pick(0, 5) == 0) {
                screen.resize(pick(0, 1) == 0 ? size : TerminalSize{pick(1, 30), pick(1, 100)});
              }
              break;
            default: {
              const int column = pick(1, 80);
              std::vector<std::uint8_t> run(static_cast<std::size_t>(pick(1, 81 - column)));
              const int kind = pick(0, 3);  // blanks, text, text with blanks, any codes
              for (std::uint8_t& c : run) {
                // The kind holds for the whole run. Blanks are frequent because they decide
                // between ways of drawing: the reference sends more than three trailing blanks as
                // one erase, and rewrites unchanged cells when that is no longer than moving past
                // them.
                c = static_cast<std::uint8_t>(kind == 0   ? ' '
                                              : kind == 1 ? pick(33, 126)
                                              : kind == 2 ? (pick(0, 2) ? ' ' : pick(33, 126))
                                                          : pick(0, 255));
              }
              screen.write_cells(pick(1, 25), column, run,
                                 static_cast<std::uint8_t>(pick(0, 7) ? 7 : pick(0, 255)));
              break;
            }
          }
        }
        // After the first difference the two screens may assume different terminal contents, so
        // comparing further would say nothing new.
        if (!screen.flush(context + ", round " + std::to_string(round))) return;
      }
    }
  }
}

// The program itself, typed at at random on the simulated host, drawn through both screens:
// the console shows the screen before each wait for a key, and now and then the terminal
// changes size while the program waits, and the screen is drawn again.
TEST(RendererAgainstReferenceTest, RandomSessionsOfTheProgram) {
  using platform::KeyPress;
  using platform::NamedKey;
  const NamedKey editing[] = {NamedKey::kLeft, NamedKey::kRight,  NamedKey::kHome,
                              NamedKey::kEnd,  NamedKey::kInsert, NamedKey::kDelete,
                              NamedKey::kUp,   NamedKey::kF5,     NamedKey::kPageDown};
  std::size_t flushes = 0;
  for (const TerminalSize size : kComparedSizes) {
    for (int session = 0; session < 6; ++session) {
      // The session number is part of the seed, so the six sessions at one size type different
      // keys.
      std::mt19937 random(static_cast<unsigned>(size.rows * 7919 + size.columns * 31 + session));
      auto pick = [&random](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
      };
      platform::SimulatedPlatform sim;
      ComparedScreen screen(size, GlyphEncoding::kUtf8);
      // The simulated host's keyboard, clock, streams and printer, with the pair of screens in
      // place of its own.
      platform::Platform host{screen, sim.keyboard, sim.clock, sim.streams, sim.printer};
      const std::string context = "session " + std::to_string(session) + " from " +
                                  std::to_string(size.rows) + "x" + std::to_string(size.columns);

      // The title key, then calculations with typing, editing, key labels and refusals.
      std::uint64_t at = 100;
      // Each key comes 40 after the one before: the first at 140, the next at 180.
      auto key = [&](KeyPress press) { sim.keyboard.press_at(at += 40, press); };
      auto type = [&](std::string_view text) {
        for (char c : text) key(KeyPress::character(static_cast<std::uint8_t>(c)));
      };
      type("x");
      // The whole script is laid down before the program starts, so it cannot react to the screen.
      // Keys meant for one prompt may reach another, which adds to the variety and is no error.
      for (int calculation = 0; calculation < 4; ++calculation) {
        type(std::to_string(pick(0, 5) == 0 ? pick(11, 30) : pick(1, 10)) + "\r");
        for (int entry = 0; entry < 10; ++entry) {
          // May be 0, which makes an entry of Enter alone.
          const int keys = pick(0, 12);
          for (int k = 0; k < keys; ++k) {
            switch (pick(0, 9)) {
              case 0:
                key(KeyPress::named(
                    editing[pick(0, 8)],
                    static_cast<std::uint8_t>(pick(0, 3) == 0 ? platform::kCtrl : 0)));
                break;
              case 1:
                // Control codes typed as characters, among them backspace, tab and escape.
                type(std::string(1, "\x14\x08\x09\x1b\x7f"[pick(0, 4)]));
                break;
              case 2:
                type(std::string(1, static_cast<char>(pick(128, 255))));
                break;
              default:
                type(std::string(1, "0123456789-.eE&H y"[pick(0, 17)]));
            }
          }
          type("\r");
        }
        type("y\r");
      }
      for (int k = 0; k < 8; ++k) type("-1\r");

      // Runs whenever the program waits for a key. Its random numbers are drawn after the script
      // was made, so the number of waits cannot change the keys typed.
      sim.keyboard.set_wait_observer([&](std::optional<platform::Ticks> deadline) {
        // With a deadline that has already come the program is just looking for a key and not
        // waiting, so the screen is neither resized nor flushed.
        if (deadline && *deadline <= sim.clock.now()) return;
        if (pick(0, 30) == 0) {
          screen.resize(pick(0, 2) == 0 ? size : TerminalSize{pick(1, 30), pick(1, 100)});
        }
        // The result is not needed: a difference is recorded as a failure, and the check after the
        // session ends the test.
        screen.flush(context);
      });
      try {
        // Returns when the program ends; if the script runs out of keys first, the exception ends
        // the session instead.
        lifecycle::start_program(host, [](console::Console& c) { calculator::MainFlow(c).run(); });
      } catch (const platform::ScriptExhausted&) {
        // A break's closing key prompt may outlast the script.
      }
      // Compares what was drawn after the last wait, which no observer call has flushed.
      screen.flush(context + ", at the end");
      flushes += screen.flushes();
      if (HasFailure()) return;
    }
  }
  // Guards against sessions that end early and compare next to nothing: over 8 sizes with 6
  // sessions each, 1000 flushes are about 21 a session.
  EXPECT_GT(flushes, 1000u);
}

}  // namespace
}  // namespace platform
