#include "platform/windows/console_state.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <exception>
#include <stdexcept>

namespace platform {
namespace {

std::atomic<ConsoleState*> current{nullptr};

HANDLE open_console(const wchar_t* name) {
  return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING, 0, nullptr);
}

// The most the run's buffer holds: the screen's cells, 25 x 80.
constexpr int kMostRows = 25;
constexpr int kMostColumns = 80;

}  // namespace

ConsoleState::ConsoleState() {
  ConsoleState* expected = nullptr;
  if (!current.compare_exchange_strong(expected, this)) {
    throw std::logic_error("a second ConsoleState while one is in use");
  }
  input_ = open_console(L"CONIN$");
  output_ = open_console(L"CONOUT$");
  if (input_ != INVALID_HANDLE_VALUE) have_input_mode_ = GetConsoleMode(input_, &input_mode_) != 0;
  if (output_ != INVALID_HANDLE_VALUE) {
    have_output_mode_ = GetConsoleMode(output_, &output_mode_) != 0;
    have_cursor_ = GetConsoleCursorInfo(output_, &cursor_) != 0;
  }
  break_event_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  restored_event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &main_thread_, 0,
                  FALSE, DUPLICATE_SAME_ACCESS);
  SetConsoleCtrlHandler(on_control, TRUE);
  previous_filter_ = SetUnhandledExceptionFilter(on_crash);
  previous_terminate_ = std::set_terminate(on_terminate);
}

ConsoleState::~ConsoleState() {
  restore();
  std::set_terminate(previous_terminate_);
  SetUnhandledExceptionFilter(previous_filter_);
  SetConsoleCtrlHandler(on_control, FALSE);
  current.store(nullptr);
  if (break_event_ != nullptr) CloseHandle(break_event_);
  if (restored_event_ != nullptr) CloseHandle(restored_event_);
  if (main_thread_ != nullptr) CloseHandle(main_thread_);
  if (input_ != INVALID_HANDLE_VALUE) CloseHandle(input_);
  if (output_ != INVALID_HANDLE_VALUE) CloseHandle(output_);
}

HANDLE ConsoleState::open_screen_buffer(SHORT columns, SHORT rows) {
  if (output_ == INVALID_HANDLE_VALUE || screen_ != INVALID_HANDLE_VALUE) return screen_;
  const HANDLE screen =
      CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
  if (screen == INVALID_HANDLE_VALUE || screen == nullptr) return INVALID_HANDLE_VALUE;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(screen, &info)) {
    // The window first, to no more than the new buffer, from the buffer's top left; a window
    // smaller than the screen stays as it is, over part of it. Where the console keeps the
    // buffer the window's size (a pseudo console's), the buffer stays as it is too.
    const SMALL_RECT window{
        0, 0,
        static_cast<SHORT>(std::min<int>(info.srWindow.Right - info.srWindow.Left, columns - 1)),
        static_cast<SHORT>(std::min<int>(info.srWindow.Bottom - info.srWindow.Top, rows - 1))};
    SetConsoleWindowInfo(screen, TRUE, &window);
    SetConsoleScreenBufferSize(screen, COORD{columns, rows});
  }
  if (have_output_mode_) SetConsoleMode(screen, output_mode_ | ENABLE_PROCESSED_OUTPUT);
  if (!SetConsoleActiveScreenBuffer(screen)) {
    CloseHandle(screen);
    return INVALID_HANDLE_VALUE;
  }
  screen_ = screen;
  return screen_;
}

void ConsoleState::set_input_mode(bool processed) {
  processed_input_.store(processed);
  if (!have_input_mode_) return;
  DWORD mode = ENABLE_WINDOW_INPUT;
  // Where the extended flags were found, the quick-edit and insert bits are meant, and stay as
  // found; without them they are not touched at all, and the mode read at start comes back
  // exactly.
  if (input_mode_ & ENABLE_EXTENDED_FLAGS) {
    mode |= ENABLE_EXTENDED_FLAGS | (input_mode_ & (ENABLE_QUICK_EDIT_MODE | ENABLE_INSERT_MODE));
  }
  if (processed) mode |= ENABLE_PROCESSED_INPUT;
  SetConsoleMode(input_, mode);
}

void ConsoleState::interrupt() {
  interrupted_.store(true);
  SetEvent(break_event_);
}

void ConsoleState::leave_last_screen() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(screen_, &info)) return;
  const int rows = std::clamp<int>(info.dwSize.Y, 0, kMostRows);
  const int columns = std::clamp<int>(info.dwSize.X, 0, kMostColumns);
  if (rows == 0 || columns == 0) return;
  // On the stack: this may run in a crash, where the heap is not to be trusted.
  std::array<CHAR_INFO, kMostRows * kMostColumns> cells{};
  SMALL_RECT from{0, 0, static_cast<SHORT>(columns - 1), static_cast<SHORT>(rows - 1)};
  if (!ReadConsoleOutputW(screen_, cells.data(),
                          COORD{static_cast<SHORT>(columns), static_cast<SHORT>(rows)}, COORD{0, 0},
                          &from)) {
    return;
  }
  const auto blank = [](const CHAR_INFO& cell) {
    return cell.Char.UnicodeChar == L' ' || cell.Char.UnicodeChar == 0;
  };
  // Down to the last row with something on it; the prompt then follows on the cursor's row, or
  // on the next line where the cursor stands on that row or above it.
  int last = 0;
  for (int r = rows - 1; r > 0; --r) {
    const auto row = cells.begin() + r * columns;
    if (!std::all_of(row, row + columns, blank)) {
      last = r;
      break;
    }
  }
  const int cursor_row = std::clamp<int>(info.dwCursorPosition.Y, 0, rows - 1);
  std::array<wchar_t, kMostRows*(kMostColumns + 2) + 4> text{};
  std::size_t length = 0;
  const auto new_line = [&] {
    text[length++] = L'\r';
    text[length++] = L'\n';
  };
  CONSOLE_SCREEN_BUFFER_INFO user{};
  // Below the user's last line: on a line of its own.
  if (GetConsoleScreenBufferInfo(output_, &user) && user.dwCursorPosition.X != 0) new_line();
  for (int r = 0; r <= last; ++r) {
    const auto row = cells.begin() + r * columns;
    int end = columns;
    while (end > 0 && blank(row[end - 1])) --end;
    for (int c = 0; c < end; ++c) text[length++] = row[c].Char.UnicodeChar;
    new_line();
  }
  for (int r = last + 1; r < cursor_row; ++r) new_line();
  // Written as text, so that the user's buffer scrolls as it fills and the lines wrap where it
  // is narrower; its own mode comes back after.
  if (have_output_mode_) {
    SetConsoleMode(output_, output_mode_ | ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT);
  }
  DWORD written = 0;
  WriteConsoleW(output_, text.data(), static_cast<DWORD>(length), &written, nullptr);
}

void ConsoleState::restore() {
  if (restored_.exchange(true)) return;
  if (have_input_mode_) SetConsoleMode(input_, input_mode_);
  if (screen_ != INVALID_HANDLE_VALUE) {
    SetConsoleActiveScreenBuffer(output_);
    leave_last_screen();
    CloseHandle(screen_);
    screen_ = INVALID_HANDLE_VALUE;
  }
  if (have_output_mode_) SetConsoleMode(output_, output_mode_);
  if (have_cursor_) SetConsoleCursorInfo(output_, &cursor_);
  if (restored_event_ != nullptr) SetEvent(restored_event_);
}

BOOL WINAPI ConsoleState::on_control(DWORD event) {
  ConsoleState* state = current.load();
  if (state == nullptr) return FALSE;
  if (event == CTRL_BREAK_EVENT && !state->processed_input_.load()) {
    // Ctrl+Break typed at the console: a key of the program, which the keyboard's wait takes
    // from here.
    state->breaks_.fetch_add(1);
    SetEvent(state->break_event_);
    return TRUE;
  }
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
    // Ctrl+C, or Ctrl+Break, where the console still handles them: the program's waits end
    // the run, a read of standard input or a blocked write is cancelled for them. One that has
    // not ended by the grace time is stuck elsewhere, and is ended from here, its console given
    // back.
    state->interrupt();
    if (state->main_thread_ != nullptr) CancelSynchronousIo(state->main_thread_);
    // The grace time runs on a thread of its own: a console may call its handlers under a lock
    // of its own, which the program's console calls (and the loading of a library) may be
    // waiting for meanwhile.
    HANDLE restored = nullptr;
    if (!state->grace_started_.exchange(true) &&
        DuplicateHandle(GetCurrentProcess(), state->restored_event_, GetCurrentProcess(), &restored,
                        0, FALSE, DUPLICATE_SAME_ACCESS)) {
      if (HANDLE thread = CreateThread(nullptr, 0, end_after_grace, restored, 0, nullptr)) {
        CloseHandle(thread);
      } else {
        CloseHandle(restored);
      }
    }
    return TRUE;
  }
  // The console closing (and, for a service, log-off and shutdown): the console is given back
  // and the process ends as Windows ends it.
  state->restore();
  return FALSE;
}

DWORD WINAPI ConsoleState::end_after_grace(void* restored_event) {
  const HANDLE restored = restored_event;
  const DWORD waited = WaitForSingleObject(restored, kInterruptGraceMs);
  CloseHandle(restored);
  if (waited != WAIT_TIMEOUT) return 0;
  if (ConsoleState* state = current.load()) state->restore();
  ExitProcess(kInterruptedStatus);
}

LONG WINAPI ConsoleState::on_crash(EXCEPTION_POINTERS* exception) {
  ConsoleState* state = current.load();
  if (state == nullptr) return EXCEPTION_CONTINUE_SEARCH;
  state->restore();
  if (state->previous_filter_ != nullptr) return state->previous_filter_(exception);
  return EXCEPTION_CONTINUE_SEARCH;
}

void ConsoleState::on_terminate() {
  if (ConsoleState* state = current.load()) state->restore();
  std::abort();
}

}  // namespace platform
