// The Windows console's settings for the run, and their undoing on every way out.
//
// ConsoleState opens the console itself (CONIN$ and CONOUT$, whatever the standard handles are),
// records its input and output modes and its cursor once, before anything is changed, and puts
// all of them back on every way out: the normal end, std::terminate, a crash (an unhandled
// exception), and the console's own close, log-off and shutdown events, which arrive on a
// thread of their own; restore() runs once, whoever calls it first. The modes come back as the
// exact values GetConsoleMode read.
//
// The run draws in a screen buffer of its own, made active for the run: the user's buffer, its
// size, its window and every line it holds are not touched. At the end the user's buffer is
// active again and the run's last screen is written into it below the user's last line, as
// plain text, so that what the run showed stays in view and the prompt follows it.
//
// Ctrl+Break's signal is turned into a wake-up of the keyboard's wait. Code pages and the title
// are not changed: the screen is written and the keyboard read in wide characters, through the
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

  // The console's input and the user's screen buffer; INVALID_HANDLE_VALUE where the process
  // has no console.
  HANDLE input() const { return input_; }
  HANDLE output() const { return output_; }

  // A screen buffer of the run's own, `columns` x `rows` where the console lets it (its window
  // shrunk first, since a buffer may not be smaller than its window), with processed output
  // for the bell, made the active one. INVALID_HANDLE_VALUE where there is no console or it
  // refuses a buffer.
  HANDLE open_screen_buffer(SHORT columns, SHORT rows);

  // Input mode for the run: no line input, no echo, no mouse and no virtual-terminal input;
  // window events on. `processed` keeps the console's own Ctrl+C handling, and makes Ctrl+Break
  // end the run as Ctrl+C does (interrupted()).
  void set_input_mode(bool processed);

  // Signalled when the console raises CTRL_BREAK_EVENT or CTRL_C_EVENT; breaks() counts the
  // first.
  HANDLE break_event() const { return break_event_; }
  unsigned breaks() const { return breaks_.load(); }
  // Whether the run has been interrupted: Ctrl+C (CTRL_C_EVENT) or Ctrl+Break typed where the
  // console still handles Ctrl+C, in a run whose standard input is not the console. The run's
  // waits then end it (platform::Interrupted), with its output flushed; a wait on standard
  // input or a write that blocks is cancelled for it. A run that has not ended within
  // kInterruptGraceMs is ended from the handler.
  bool interrupted() const { return interrupted_.load(); }
  // Ctrl+Break's key record in such a run: the same interrupt, from the keyboard.
  void interrupt();
  bool ctrl_break_interrupts() const { return processed_input_.load(); }
  static constexpr DWORD kInterruptGraceMs = 2000;
  // The exit status of an interrupted run: the interrupt's, as the program's own.
  static constexpr UINT kInterruptedStatus = 130;

  // What the console's control handler does with `event` (CTRL_C_EVENT, CTRL_BREAK_EVENT,
  // CTRL_CLOSE_EVENT...): whether it is handled here. The console calls it on a thread of its
  // own.
  static BOOL WINAPI on_control(DWORD event);

  // Gives back everything recorded, once; later calls do nothing.
  void restore();

 private:
  static LONG WINAPI on_crash(EXCEPTION_POINTERS* exception);
  // Ends a run that has not given the console back within kInterruptGraceMs of an interrupt.
  static DWORD WINAPI end_after_grace(void* restored_event);
  static void on_terminate();
  // The run's last screen, as plain text, into the user's buffer at its cursor.
  void leave_last_screen();

  HANDLE input_ = INVALID_HANDLE_VALUE;
  HANDLE output_ = INVALID_HANDLE_VALUE;
  HANDLE screen_ = INVALID_HANDLE_VALUE;  // the run's own buffer, while it is open
  HANDLE break_event_ = nullptr;
  HANDLE restored_event_ = nullptr;  // signalled once restore() has run
  HANDLE main_thread_ = nullptr;     // the thread that made this state: the program's
  bool have_input_mode_ = false;
  DWORD input_mode_ = 0;
  bool have_output_mode_ = false;
  DWORD output_mode_ = 0;
  bool have_cursor_ = false;
  CONSOLE_CURSOR_INFO cursor_{};
  std::atomic<unsigned> breaks_ = 0;
  std::atomic<bool> restored_ = false;
  std::atomic<bool> interrupted_ = false;
  std::atomic<bool> processed_input_ = false;
  std::atomic<bool> grace_started_ = false;
  LPTOP_LEVEL_EXCEPTION_FILTER previous_filter_ = nullptr;
  void (*previous_terminate_)() = nullptr;
};

}  // namespace platform
