// The console's 25 x 80 cells as the program has drawn them: a code page 437 character and
// an attribute each. The terminal screen keeps one as what is to be shown, the simulated host
// as what the test reads back; both scroll and blank through it alike.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace platform {

struct ScreenCell {
  std::uint8_t character = ' ';
  std::uint8_t attribute = kNormalAttribute;
  friend bool operator==(const ScreenCell&, const ScreenCell&) = default;
};

class CellGrid {
 public:
  using Cells = std::array<ScreenCell, kScreenRows * kScreenColumns>;

  // Rows and columns count from 1.
  ScreenCell& at(int row, int column) { return cells_[index(row, column)]; }
  const ScreenCell& at(int row, int column) const { return cells_[index(row, column)]; }
  Cells::const_iterator begin() const { return cells_.begin(); }
  Cells::const_iterator end() const { return cells_.end(); }

  // A run of characters of one attribute from (row, column) rightwards, cut at column 80.
  void write(int row, int column, std::span<const std::uint8_t> characters, std::uint8_t attribute);
  // Rows 2 to 24 move to rows 1 to 23 and row 24 becomes blank; row 25 is untouched.
  void scroll_window_up();
  // Fills rows first to last with spaces of attribute 7.
  void blank_rows(int first, int last);

  friend bool operator==(const CellGrid&, const CellGrid&) = default;

 private:
  static std::size_t index(int row, int column);

  Cells cells_{};
};

}  // namespace platform
