#include "platform/windows/console_state.h"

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
    have_buffer_ = GetConsoleScreenBufferInfo(output_, &buffer_) != 0;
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

bool ConsoleState::use_screen_buffer_of(SHORT columns, SHORT rows) {
  if (!have_buffer_) return false;
  if (buffer_.dwSize.X == columns && buffer_.dwSize.Y == rows) return true;
  // The window first, to no more than the new buffer, from the buffer's top left.
  const SMALL_RECT& found = buffer_.srWindow;
  SMALL_RECT window{0, 0, static_cast<SHORT>(std::min<int>(found.Right - found.Left, columns - 1)),
                    static_cast<SHORT>(std::min<int>(found.Bottom - found.Top, rows - 1))};
  buffer_changed_ = true;
  if (!SetConsoleWindowInfo(output_, TRUE, &window) ||
      !SetConsoleScreenBufferSize(output_, COORD{columns, rows})) {
    // Put back what was changed, if anything; the buffer is used as it is.
    SetConsoleScreenBufferSize(output_, buffer_.dwSize);
    SetConsoleWindowInfo(output_, TRUE, &found);
    buffer_changed_ = false;
    return false;
  }
  // Then the window as large as the buffer, where the screen has room for it.
  window = SMALL_RECT{0, 0, static_cast<SHORT>(columns - 1), static_cast<SHORT>(rows - 1)};
  SetConsoleWindowInfo(output_, TRUE, &window);
  return true;
}

void ConsoleState::set_input_mode(bool processed) {
  if (!have_input_mode_) return;
  // The extended flags say the quick-edit and insert bits are meant: those stay as found.
  DWORD mode = ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS |
               (input_mode_ & (ENABLE_QUICK_EDIT_MODE | ENABLE_INSERT_MODE));
  if (processed) mode |= ENABLE_PROCESSED_INPUT;
  SetConsoleMode(input_, mode);
}

void ConsoleState::use_processed_output() {
  if (have_output_mode_) SetConsoleMode(output_, output_mode_ | ENABLE_PROCESSED_OUTPUT);
}

void ConsoleState::restore() {
  if (restored_.exchange(true)) return;
  if (have_input_mode_) SetConsoleMode(input_, input_mode_ | ENABLE_EXTENDED_FLAGS);
  if (have_output_mode_) SetConsoleMode(output_, output_mode_);
  if (buffer_changed_) {
    // The buffer first, so that the window fits in it; the window as large as it was, at the
    // top, where the program's screen and its cursor are.
    SetConsoleScreenBufferSize(output_, buffer_.dwSize);
    const SMALL_RECT& found = buffer_.srWindow;
    const SMALL_RECT window{0, 0, static_cast<SHORT>(found.Right - found.Left),
                            static_cast<SHORT>(found.Bottom - found.Top)};
    SetConsoleWindowInfo(output_, TRUE, &window);
  }
  if (have_cursor_) SetConsoleCursorInfo(output_, &cursor_);
  if (restored_event_ != nullptr) SetEvent(restored_event_);
}

BOOL WINAPI ConsoleState::on_control(DWORD event) {
  ConsoleState* state = current.load();
  if (state == nullptr) return FALSE;
  switch (event) {
    case CTRL_BREAK_EVENT:
      // Ctrl+Break typed at the console: a key of the program, which the keyboard's wait
      // takes from here.
      state->breaks_.fetch_add(1);
      SetEvent(state->break_event_);
      return TRUE;
    case CTRL_C_EVENT:
      // Ctrl+C where the console still handles it: the program's waits end the run, a read
      // of standard input is cancelled for them. One that has not ended by the grace time is
      // stuck elsewhere, and is ended from here, its console given back.
      state->interrupted_.store(true);
      SetEvent(state->break_event_);
      if (state->main_thread_ != nullptr) CancelSynchronousIo(state->main_thread_);
      if (WaitForSingleObject(state->restored_event_, kInterruptGraceMs) != WAIT_OBJECT_0) {
        state->restore();
        ExitProcess(kInterruptedStatus);
      }
      return TRUE;
    default:
      // The console closing, the user logging off, the system shutting down: the console is
      // given back and the process ends as Windows ends it.
      state->restore();
      return FALSE;
  }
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
