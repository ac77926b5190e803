/*
 * Drives a cell grid with text writes, a scroll and a blanking, then reads it back as row text and
 * as single cells. Row text shows the characters, while comparing a whole cell also covers its
 * attribute. Rows and columns count from 1.
 */
#include "platform/terminal/cell_grid.h"

#include <gtest/gtest.h>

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
  // Columns 78 to 80 take a, b and c; substr(75) starts at column 76, hence the two blanks.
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
  // Row 24 was written with 0x70, so equality with a default cell covers the attribute too.
  EXPECT_EQ(grid.at(24, 1), ScreenCell{});
  EXPECT_EQ(grid_trimmed_row(grid, 25), "row 25");

  grid.blank_rows(2, 25);
  EXPECT_EQ(grid_text(grid), "row 2\n" + std::string(24, '\n'));
  EXPECT_EQ(grid.at(25, 1), ScreenCell{});
}

}  // namespace
}  // namespace platform
