// The console screen as the program has drawn it, kept once for every host: the 25 x 80 cells
// (a code page 437 character and an attribute each), the cursor and its shape, and what changed
// since the host last drew it. Each host's screen is a CellScreen and draws from its model
// only what changed: the terminal renderer, the page, the Windows console; the simulated host
// reads it back.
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

// What the program wants shown, and what changed since the host last drew it.
struct ScreenModel {
  CellGrid cells;
  CursorState cursor;
  // Window scrolls since the last draw, and the bells rung since (each counted).
  int scrolls = 0;
  int bells = 0;
  // Bit r - 1 for each row r whose cells may have changed since the last draw: the rows left
  // alone need not be drawn again. At first every row.
  std::uint32_t changed_rows = kAllRows;
  // The cursor's place, visibility or shape may have changed since the last draw.
  bool cursor_changed = true;

  static constexpr std::uint32_t kAllRows = ~std::uint32_t{0};
  // Bits first - 1 to last - 1.
  static constexpr std::uint32_t rows(int first, int last) {
    return ((std::uint32_t{1} << last) - 1) & ~((std::uint32_t{1} << (first - 1)) - 1);
  }
  bool row_changed(int row) const { return (changed_rows >> (row - 1) & 1) != 0; }
};

// The console screen kept in a ScreenModel: the one implementation of the screen's operations,
// which each host's screen extends with the drawing of its model.
class CellScreen : public ConsoleScreen {
 public:
  void write_cells(int row, int column, std::span<const std::uint8_t> characters,
                   std::uint8_t attribute) override;
  void scroll_window_up() override;
  void blank_rows(int first, int last) override;
  void place_cursor(int row, int column) override;
  void show_cursor(CursorShape shape) override;
  void hide_cursor() override;
  void bell() override { ++model_.bells; }
  CursorState cursor() const override { return model_.cursor; }

  const ScreenModel& model() const { return model_; }
  // Anything to draw since the last draw: a changed row, the cursor or a bell.
  bool changed() const {
    return model_.changed_rows != 0 || model_.cursor_changed || model_.bells > 0;
  }
  // No operation but the bell since the start: the model shows nothing the program put there.
  bool untouched() const { return untouched_; }

 protected:
  explicit CellScreen(CursorState cursor = {1, 1, true, CursorShape::kUnderline}) {
    model_.cursor = cursor;
  }

  // The host has drawn everything that changed.
  void mark_drawn() {
    model_.changed_rows = 0;
    model_.scrolls = 0;
    model_.bells = 0;
    model_.cursor_changed = false;
  }
  // The host shows anything now: everything is to be drawn again.
  void mark_all_changed() {
    model_.changed_rows = ScreenModel::kAllRows;
    model_.cursor_changed = true;
  }
  // For a host that moves the cursor as a teletype does (past column 80 while a wrap is due)
  // or finds the console as it was left at start.
  ScreenModel model_;

 private:
  bool untouched_ = true;
};

}  // namespace platform
