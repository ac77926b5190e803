// The console screen on the Windows console: the 25 x 80 cells kept here and written into the
// console's screen buffer through its cell API, a changed run of rows in one call, when the
// program is about to wait, to end, or to sound the bell. Glyphs go as wide characters from
// the code page 437 table, in light grey on black.
#pragma once

#include <windows.h>

#include <array>

#include "platform/platform.h"
#include "platform/terminal/cell_grid.h"

namespace platform {

// The cursor's height in percent of the cell, as SetConsoleCursorInfo takes it.
inline constexpr DWORD kUnderlineCursorSize = 25;
inline constexpr DWORD kHalfBlockCursorSize = 50;

class WindowsScreen final : public ConsoleScreen {
 public:
  // `output`: the console's screen buffer, INVALID_HANDLE_VALUE for none (nothing is shown).
  explicit WindowsScreen(HANDLE output);

  void write_cells(int row, int column, std::span<const std::uint8_t> characters,
                   std::uint8_t attribute) override;
  void scroll_window_up() override;
  void blank_rows(int first, int last) override;
  void place_cursor(int row, int column) override;
  void show_cursor(CursorShape shape) override;
  void hide_cursor() override;
  void bell() override;
  CursorState cursor() const override { return cursor_; }

  // Where the screen stands in the buffer, from the buffer's size now: at its top left, or, in
  // a buffer with fewer than 25 rows or 80 columns, the rows that fit, following the cursor.
  // Called at start and on every change of the buffer's size; everything is drawn again.
  void take_buffer_size();
  // Writes what changed into the console.
  void flush();

 private:
  void touch(int row) { dirty_[static_cast<std::size_t>(row - 1)] = true; }
  int first_row_shown() const;

  HANDLE output_;
  CellGrid cells_;
  std::array<bool, kScreenRows> dirty_{};
  CursorState cursor_{1, 1, true, CursorShape::kUnderline};
  bool cursor_dirty_ = true;
  // The buffer's cells that show the screen: from (left_, top_), rows_ by columns_.
  SHORT left_ = 0;
  SHORT top_ = 0;
  int rows_ = kScreenRows;
  int columns_ = kScreenColumns;
  int shown_first_ = 1;  // the screen's row at top_
};

}  // namespace platform
