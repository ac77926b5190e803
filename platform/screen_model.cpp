/*
 * Keeps a screen of character cells in memory and records what has changed in it. CellGrid does
 * the cell arithmetic on one flat row-by-row array, with rows and columns counted from 1.
 * CellScreen passes cell changes to the grid, sets the cursor itself, and with each call marks the
 * changed rows or cursor and clears untouched_.
 */
#include "platform/screen_model.h"

#include <algorithm>
#include <cassert>

namespace platform {
namespace {

// A whole screen of blanks: blanking copies from it, which compiles to a memcpy where a fill
// of two-byte cells goes cell by cell, and a batch clears the screen once per calculation.
constexpr CellGrid::Cells kBlankScreen = [] {
  CellGrid::Cells cells{};
  cells.fill(ScreenCell{});
  return cells;
}();

}  // namespace

// Row 2, column 1 gives kScreenColumns, the cell right after row 1's last.
std::size_t CellGrid::index(int row, int column) {
  assert(row >= 1 && row <= kScreenRows && column >= 1 && column <= kScreenColumns);
  return static_cast<std::size_t>((row - 1) * kScreenColumns + (column - 1));
}

void CellGrid::write(int row, int column, std::span<const std::uint8_t> characters,
                     std::uint8_t attribute) {
  // Leaves before index(), whose assert rejects a column past the edge; longer text is cut at the
  // edge, not wrapped.
  if (column > kScreenColumns) return;
  const auto room = static_cast<std::size_t>(kScreenColumns - column + 1);
  std::size_t at = index(row, column);
  for (std::uint8_t c : characters.first(std::min(characters.size(), room))) {
    cells_[at++] = {c, attribute};
  }
}

void CellGrid::scroll_window_up() {
  const auto window_end = cells_.begin() + kWindowBottom * kScreenColumns;
  // The ranges overlap; a forward copy is right because the destination starts before the source.
  std::copy(cells_.begin() + kScreenColumns, window_end, cells_.begin());
  std::fill(window_end - kScreenColumns, window_end, ScreenCell{});
}

void CellGrid::blank_rows(int first, int last) {
  const auto begin = static_cast<std::ptrdiff_t>(index(first, 1));
  // The + 1 makes the end exclusive, so the last row's final cell is blanked too.
  const auto end = static_cast<std::ptrdiff_t>(index(last, kScreenColumns)) + 1;
  std::copy(kBlankScreen.begin() + begin, kBlankScreen.begin() + end, cells_.begin() + begin);
}

void CellScreen::write_cells(int row, int column, std::span<const std::uint8_t> characters,
                             std::uint8_t attribute) {
  model_.cells.write(row, column, characters, attribute);
  // Bit 0 stands for row 1, so row 3 sets the value 4.
  model_.changed_rows |= std::uint32_t{1} << (row - 1);
  untouched_ = false;
}

void CellScreen::scroll_window_up() {
  model_.cells.scroll_window_up();
  model_.changed_rows |= ScreenModel::rows(1, kWindowBottom);
  ++model_.scrolls;
  untouched_ = false;
}

void CellScreen::blank_rows(int first, int last) {
  model_.cells.blank_rows(first, last);
  model_.changed_rows |= ScreenModel::rows(first, last);
  untouched_ = false;
}

void CellScreen::place_cursor(int row, int column) {
  model_.cursor.row = row;
  model_.cursor.column = column;
  model_.cursor_changed = true;
  untouched_ = false;
}

void CellScreen::show_cursor(CursorShape shape) {
  model_.cursor.visible = true;
  model_.cursor.shape = shape;
  model_.cursor_changed = true;
  untouched_ = false;
}

void CellScreen::hide_cursor() {
  model_.cursor.visible = false;
  model_.cursor_changed = true;
  untouched_ = false;
}

}  // namespace platform
