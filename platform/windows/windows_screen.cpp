#include "platform/windows/windows_screen.h"

#include <algorithm>
#include <vector>

#include "platform/cp437.h"

namespace platform {
namespace {

// A window smaller than its buffer scrolled, as little as it takes, to hold the cursor: the
// cursor's row is always in view.
void keep_cursor_in_view(HANDLE output) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(output, &info)) return;
  SMALL_RECT window = info.srWindow;
  const auto shift = [](SHORT& low, SHORT& high, SHORT to) {
    const int by = to < low ? to - low : to > high ? to - high : 0;
    low = static_cast<SHORT>(low + by);
    high = static_cast<SHORT>(high + by);
    return by != 0;
  };
  const bool rows = shift(window.Top, window.Bottom, info.dwCursorPosition.Y);
  const bool columns = shift(window.Left, window.Right, info.dwCursorPosition.X);
  if (rows || columns) SetConsoleWindowInfo(output, TRUE, &window);
}

}  // namespace

WindowsScreen::WindowsScreen(HANDLE output) : output_(output) {
  CursorState& cursor = model_.cursor;
  if (output_ == INVALID_HANDLE_VALUE) return;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(output_, &info)) {
    // The screen starts at the top of the window the user sees.
    top_ = info.srWindow.Top;
    left_ = info.srWindow.Left;
    take_buffer_size();
    cursor.row = std::clamp(info.dwCursorPosition.Y - top_ + 1, 1, kScreenRows);
    cursor.column = std::clamp(info.dwCursorPosition.X - left_ + 1, 1, kScreenColumns);
  }
  CONSOLE_CURSOR_INFO found{};
  if (GetConsoleCursorInfo(output_, &found)) {
    cursor.visible = found.bVisible != 0;
    cursor.shape =
        found.dwSize >= kHalfBlockCursorSize ? CursorShape::kHalfBlock : CursorShape::kUnderline;
  }
}

void WindowsScreen::take_buffer_size() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (output_ == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(output_, &info)) return;
  left_ = std::clamp<SHORT>(left_, 0, static_cast<SHORT>(std::max(0, info.dwSize.X - 1)));
  top_ = std::clamp<SHORT>(top_, 0, static_cast<SHORT>(std::max(0, info.dwSize.Y - 1)));
  rows_ = std::clamp(info.dwSize.Y - top_, 1, kScreenRows);
  columns_ = std::clamp(info.dwSize.X - left_, 1, kScreenColumns);
  mark_all_changed();
}

void WindowsScreen::bell() {
  if (output_ == INVALID_HANDLE_VALUE) return;
  // What the bell belongs to is shown first. The console sounds it (processed output is on
  // for the run); the cell API's cursor is not moved by it.
  show();
  DWORD written = 0;
  WriteConsoleW(output_, L"\a", 1, &written, nullptr);
}

int WindowsScreen::first_row_shown() const {
  if (rows_ >= kScreenRows) return 1;
  // A buffer too short for the screen shows the rows around the cursor, moving only as far as
  // the cursor needs.
  const int cursor_row = model_.cursor.row;
  int first = shown_first_;
  if (cursor_row < first) first = cursor_row;
  if (cursor_row > first + rows_ - 1) first = cursor_row - rows_ + 1;
  return std::clamp(first, 1, kScreenRows - rows_ + 1);
}

void WindowsScreen::show() {
  if (output_ == INVALID_HANDLE_VALUE) return;
  const int first = first_row_shown();
  if (first != shown_first_) {
    shown_first_ = first;
    mark_all_changed();
  }
  const int last = first + rows_ - 1;
  int low = 0;
  int high = 0;
  for (int r = first; r <= last; ++r) {
    if (!model_.row_changed(r)) continue;
    if (low == 0) low = r;
    high = r;
  }
  if (low != 0) {
    // One call for the run of rows from the first changed to the last.
    std::vector<CHAR_INFO> run(static_cast<std::size_t>((high - low + 1) * columns_));
    for (int r = low; r <= high; ++r) {
      for (int c = 1; c <= columns_; ++c) {
        const ScreenCell& cell = model_.cells.at(r, c);
        CHAR_INFO& out = run[static_cast<std::size_t>((r - low) * columns_ + c - 1)];
        // Every glyph of code page 437 lies in the Basic Multilingual Plane.
        out.Char.UnicodeChar = static_cast<WCHAR>(cp437_to_unicode(cell.character));
        out.Attributes = cell.attribute;
      }
    }
    SMALL_RECT target{left_, static_cast<SHORT>(top_ + low - first),
                      static_cast<SHORT>(left_ + columns_ - 1),
                      static_cast<SHORT>(top_ + high - first)};
    WriteConsoleOutputW(output_, run.data(),
                        COORD{static_cast<SHORT>(columns_), static_cast<SHORT>(high - low + 1)},
                        COORD{0, 0}, &target);
  }
  const bool cursor_changed = model_.cursor_changed;
  mark_drawn();
  if (!cursor_changed) return;
  const CursorState& cursor = model_.cursor;
  // During a pending wrap the cursor stands on column 80.
  const int column = std::min({cursor.column, kScreenColumns, columns_});
  SetConsoleCursorPosition(output_, COORD{static_cast<SHORT>(left_ + column - 1),
                                          static_cast<SHORT>(top_ + cursor.row - first)});
  keep_cursor_in_view(output_);
  const CONSOLE_CURSOR_INFO info{
      cursor.shape == CursorShape::kHalfBlock ? kHalfBlockCursorSize : kUnderlineCursorSize,
      cursor.visible ? TRUE : FALSE};
  SetConsoleCursorInfo(output_, &info);
}

}  // namespace platform
