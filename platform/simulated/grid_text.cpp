/*
 * Reads cells back as text in layers: a row is copied cell by cell, then trimmed, and the trimmed
 * rows are joined with newlines.
 */
#include "platform/simulated/grid_text.h"

namespace platform {

std::string grid_row(const CellGrid& grid, int row) {
  std::string text(kScreenColumns, ' ');
  for (int c = 1; c <= kScreenColumns; ++c) {
    text[static_cast<std::size_t>(c - 1)] = static_cast<char>(grid.at(row, c).character);
  }
  return text;
}

std::string grid_trimmed_row(const CellGrid& grid, int row) {
  std::string text = grid_row(grid, row);
  // A blank row finds no such character: npos + 1 wraps to 0 and everything is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string grid_text(const CellGrid& grid) {
  std::string text;
  for (int r = 1; r <= kScreenRows; ++r) text += grid_trimmed_row(grid, r) + "\n";
  return text;
}

}  // namespace platform
