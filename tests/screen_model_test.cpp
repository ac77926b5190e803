/*
 * Checks the grid of character cells behind a screen and the record of changes that tells a host
 * what to draw again. The grid tests write, scroll and blank cells, then read rows back as text.
 * The screen tests start from a screen marked as drawn, apply operations and look at the marks,
 * counts and cursor state left behind. Rows and columns count from 1.
 */
#include "platform/screen_model.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/simulated/grid_text.h"

namespace platform {
namespace {

void write(CellGrid& grid, int row, int column, std::string_view text, std::uint8_t attribute = 7) {
  grid.write(row, column, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()},
             attribute);
}

TEST(CellGridTest, WritesStopAtTheLastColumn) {
  CellGrid grid;
  write(grid, 2, 78, "abcdef", 0x1F);
  write(grid, 3, 81, "x");
  // From column 78 there is room for three letters, at 78, 79 and 80; the other three are dropped.
  EXPECT_EQ(grid_row(grid, 2).substr(75), "  abc");
  EXPECT_EQ(grid.at(2, 80), (ScreenCell{'c', 0x1F}));
  EXPECT_EQ(grid_trimmed_row(grid, 3), "");
}

TEST(CellGridTest, ScrollMovesTheWindowAndLeavesTheBottomLine) {
  CellGrid grid;
  for (int r = 1; r <= kScreenRows; ++r) write(grid, r, 1, "row " + std::to_string(r), 0x70);
  grid.scroll_window_up();
  EXPECT_EQ(grid_trimmed_row(grid, 1), "row 2");
  EXPECT_EQ(grid_trimmed_row(grid, 23), "row 24");
  // The freed row gets default cells, not the attribute 0x70 the rows were written with.
  EXPECT_EQ(grid.at(24, 1), ScreenCell{});
  EXPECT_EQ(grid_trimmed_row(grid, 25), "row 25");

  grid.blank_rows(2, 25);
  // Every one of the 25 rows ends with a line end in this text: one after "row 2" and 24 for the
  // blank rows.
  EXPECT_EQ(grid_text(grid), "row 2\n" + std::string(24, '\n'));
  EXPECT_EQ(grid.at(25, 1), ScreenCell{});
}

// A host's screen that has just drawn everything.
class DrawnScreen final : public CellScreen {
 public:
  // Starts with nothing marked as changed, so the marks a test finds come from its own operation.
  DrawnScreen() { show(); }
  void show() override { mark_drawn(); }
  void draw_all_again() { mark_all_changed(); }
};

TEST(CellScreenTest, EachOperationMarksWhatAHostMustDrawAgain) {
  struct Case {
    const char* operation;
    std::function<void(DrawnScreen&)> apply;
    // Bit r - 1 stands for row r: row 3 is 1u << 2, and the scroll's (1u << 24) - 1 is rows 1 to
    // 24, without the bottom line.
    std::uint32_t rows;
    bool cursor;
    int scrolls;
    int bells;
    // False for a bell and for the mark to draw everything again: both give the host work, yet the
    // screen still counts as untouched.
    bool touches;
  };
  const std::uint8_t text[] = {'a', 'b'};
  const Case cases[] = {
      {"a write on row 3", [&](DrawnScreen& s) { s.write_cells(3, 79, text, 7); }, 1u << 2, false,
       0, 0, true},
      {"a write on the bottom line", [&](DrawnScreen& s) { s.write_cells(25, 1, text, 7); },
       1u << 24, false, 0, 0, true},
      {"a scroll", [](DrawnScreen& s) { s.scroll_window_up(); }, (1u << 24) - 1, false, 1, 0, true},
      {"rows 5 to 7 blanked", [](DrawnScreen& s) { s.blank_rows(5, 7); }, 0b111u << 4, false, 0, 0,
       true},
      {"the cursor placed", [](DrawnScreen& s) { s.place_cursor(4, 9); }, 0, true, 0, 0, true},
      {"the cursor shown", [](DrawnScreen& s) { s.show_cursor(CursorShape::kHalfBlock); }, 0, true,
       0, 0, true},
      {"the cursor hidden", [](DrawnScreen& s) { s.hide_cursor(); }, 0, true, 0, 0, true},
      {"two bells", [](DrawnScreen& s) { s.bell(), s.bell(); }, 0, false, 0, 2, false},
      {"everything to draw again", [](DrawnScreen& s) { s.draw_all_again(); },
       ScreenModel::kAllRows, true, 0, 0, false},
  };
  for (const Case& c : cases) {
    DrawnScreen screen;
    EXPECT_FALSE(screen.changed()) << c.operation;
    c.apply(screen);
    const ScreenModel& model = screen.model();
    EXPECT_EQ(model.changed_rows, c.rows) << c.operation;
    EXPECT_EQ(model.cursor_changed, c.cursor) << c.operation;
    EXPECT_EQ(model.scrolls, c.scrolls) << c.operation;
    EXPECT_EQ(model.bells, c.bells) << c.operation;
    EXPECT_TRUE(screen.changed()) << c.operation;
    EXPECT_EQ(screen.untouched(), !c.touches) << c.operation;
  }
}

TEST(CellScreenTest, TheCursorKeepsItsPlaceThroughShowAndHide) {
  DrawnScreen screen;
  screen.place_cursor(12, 40);
  screen.hide_cursor();
  screen.show_cursor(CursorShape::kHalfBlock);
  const CursorState cursor = screen.cursor();
  EXPECT_EQ(cursor.row, 12);
  EXPECT_EQ(cursor.column, 40);
  EXPECT_TRUE(cursor.visible);
  EXPECT_EQ(cursor.shape, CursorShape::kHalfBlock);
}

}  // namespace
}  // namespace platform
