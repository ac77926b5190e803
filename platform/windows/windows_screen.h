// The console screen on the Windows console: the 25 x 80 cells kept here and written into the
// console's screen buffer through its cell API, a changed run of rows in one call, when the
// program is about to wait, to end, or to sound the bell. Glyphs go as wide characters from
// the code page 437 table, in light grey on black.
#pragma once

#include <windows.h>

#include "platform/platform.h"
#include "platform/screen_model.h"

namespace platform {

// The cursor's height in percent of the cell, as SetConsoleCursorInfo takes it.
inline constexpr DWORD kUnderlineCursorSize = 25;
inline constexpr DWORD kHalfBlockCursorSize = 50;

class WindowsScreen final : public CellScreen {
 public:
  // `output`: the console's screen buffer, INVALID_HANDLE_VALUE for none (nothing is shown).
  explicit WindowsScreen(HANDLE output);

  void bell() override;

  // Where the screen stands in the buffer, from the buffer's size now: at its top left, or, in
  // a buffer with fewer than 25 rows or 80 columns, the rows that fit, following the cursor.
  // Called at start and on every change of the buffer's size; everything is drawn again.
  void take_buffer_size();
  // Writes what changed into the console.
  void show() override;

 private:
  int first_row_shown() const;

  HANDLE output_;
  // The buffer's cells that show the screen: from (left_, top_), rows_ by columns_.
  SHORT left_ = 0;
  SHORT top_ = 0;
  int rows_ = kScreenRows;
  int columns_ = kScreenColumns;
  int shown_first_ = 1;  // the screen's row at top_
};

}  // namespace platform
