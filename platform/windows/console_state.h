// The Windows console's settings for the run, and their undoing on every way out.
//
// ConsoleState opens the console itself (CONIN$ and CONOUT$, whatever the standard handles are),
// records its input and output modes, its cursor and the size of its screen buffer and window
// once, before anything is changed, and puts all of them back on every way out: the normal end,
// std::terminate, a crash (an unhandled exception), and the console's own close, log-off and
// shutdown events, which arrive on a thread of their own; restore() runs once, whoever calls it
// first. Ctrl+Break's signal is turned into a wake-up of the keyboard's wait. Code pages are not
// changed: the screen is written and the keyboard read in wide characters, through the
// project's own code page 437 table. Only one ConsoleState exists at a time: the handlers need
// to find it.
#pragma once

#include <windows.h>

#include <atomic>

namespace platform {

class ConsoleState {
 public:
  ConsoleState();
  ~ConsoleState();
  ConsoleState(const ConsoleState&) = delete;
  ConsoleState& operator=(const ConsoleState&) = delete;

  // The console's input and output; INVALID_HANDLE_VALUE where the process has no console.
  HANDLE input() const { return input_; }
  HANDLE output() const { return output_; }

  // The screen buffer set to 80 x 25 where the console lets it (the window shrunk first, since a
  // buffer may not be smaller than its window); false where it does not, and the buffer stays.
  bool use_screen_buffer_of(SHORT columns, SHORT rows);
  // Input mode for the run: no line input, no echo, no mouse and no virtual-terminal input;
  // window events on. `processed` keeps the console's own Ctrl+C handling.
  void set_input_mode(bool processed);
  // Output mode for the run: as found, with processed output, for the bell.
  void use_processed_output();

  // Signalled when the console raises CTRL_BREAK_EVENT or CTRL_C_EVENT; breaks() counts the
  // first.
  HANDLE break_event() const { return break_event_; }
  unsigned breaks() const { return breaks_.load(); }
  // Whether the console has raised CTRL_C_EVENT: Ctrl+C typed where the console still handles
  // it, in a run whose standard input is not the console. The run's waits then end it
  // (platform::Interrupted), with its output flushed; a wait on standard input is cancelled
  // for it. A run that has not ended within kInterruptGraceMs is ended from the handler.
  bool interrupted() const { return interrupted_.load(); }
  static constexpr DWORD kInterruptGraceMs = 2000;
  // The exit status of a run ended from the handler: the interrupt's, as the program's own.
  static constexpr UINT kInterruptedStatus = 130;

  // Gives back everything recorded, once; later calls do nothing.
  void restore();

 private:
  static BOOL WINAPI on_control(DWORD event);
  static LONG WINAPI on_crash(EXCEPTION_POINTERS* exception);
  static void on_terminate();

  HANDLE input_ = INVALID_HANDLE_VALUE;
  HANDLE output_ = INVALID_HANDLE_VALUE;
  HANDLE break_event_ = nullptr;
  HANDLE restored_event_ = nullptr;  // signalled once restore() has run
  HANDLE main_thread_ = nullptr;     // the thread that made this state: the program's
  bool have_input_mode_ = false;
  DWORD input_mode_ = 0;
  bool have_output_mode_ = false;
  DWORD output_mode_ = 0;
  bool have_cursor_ = false;
  CONSOLE_CURSOR_INFO cursor_{};
  bool have_buffer_ = false;
  CONSOLE_SCREEN_BUFFER_INFO buffer_{};
  bool buffer_changed_ = false;
  std::atomic<unsigned> breaks_ = 0;
  std::atomic<bool> restored_ = false;
  std::atomic<bool> interrupted_ = false;
  LPTOP_LEVEL_EXCEPTION_FILTER previous_filter_ = nullptr;
  void (*previous_terminate_)() = nullptr;
};

}  // namespace platform
