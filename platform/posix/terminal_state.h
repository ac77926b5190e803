// The controlling terminal's settings for the run, and their undoing on every way out.
//
// Every change to the terminal goes through TerminalState, which records its undo the moment
// the change is made and undoes all of them in reverse order when the program ends: normally,
// from atexit, from std::terminate, and from the signals that end the process (sent from
// outside or raised by a crash), which then re-raise with their default action. A stop
// (SIGTSTP) undoes them and stops; SIGCONT makes them again. Only one TerminalState exists at
// a time: the signal handlers need to find it.
#pragma once

#include <termios.h>

#include <array>
#include <cstddef>
#include <string_view>

#include "platform/terminal/terminal_renderer.h"

namespace platform {

// The terminal the screen and the keyboard use: standard input or output when either is a
// terminal, else /dev/tty. None when the process has no controlling terminal.
struct TerminalDevice {
  int fd = -1;
  bool opened = false;  // opened here, so closed here
};
TerminalDevice open_terminal();

// What the terminal can do, judged from TERM: without cursor addressing ("dumb", or TERM
// unset) a 25 x 80 screen cannot be drawn, and the terminal is used as a plain byte stream.
bool terminal_draws_screens(const char* term);

// The glyph encoding the user's locale asks for (LC_ALL, LC_CTYPE, LANG), read without
// changing the program's own locale.
GlyphEncoding locale_glyph_encoding();

// The size TIOCGWINSZ reports, or 80 x 24 when the terminal does not say.
TerminalSize terminal_size(int fd);

// Raw mode from the settings found: no line editing, no echo, no signals from keys (Ctrl+C
// arrives as byte 3), no flow control (Ctrl+S and Ctrl+Q are keys), Enter kept as 13; one
// byte is enough for a read. Output processing stays as it was.
termios raw_mode(const termios& found);

class TerminalState {
 public:
  // Events the signal handlers leave on the wake pipe.
  static constexpr char kResized = 'W';
  static constexpr char kContinued = 'C';

  // Takes the terminal settings of `fd` once and installs the handlers. `fd` -1: no terminal;
  // only the wake pipe and the handlers of SIGWINCH and SIGCONT are of any use then.
  explicit TerminalState(int fd);
  ~TerminalState();
  TerminalState(const TerminalState&) = delete;
  TerminalState& operator=(const TerminalState&) = delete;

  // Raw mode, undone by the settings taken at construction.
  void enter_raw_mode();
  // Writes `bytes` to the terminal now and whenever the run continues after a stop; `undo` is
  // written when the terminal is given back. Returns an id for drop().
  int change(std::string_view bytes, std::string_view undo);
  // Records a change made by someone else (the keyboard's protocol push): `redo` is written
  // when the run continues after a stop, `undo` when the terminal is given back.
  int record(std::string_view redo, std::string_view undo);
  // Forgets a change whose owner has undone it already.
  void drop(int id);
  // Undoes every change, latest first, once; later calls do nothing.
  void restore();

  int fd() const { return fd_; }
  // The read end of the self-pipe on which signal handlers leave their events.
  int wake_fd() const { return wake_read_; }
  // Reads what has arrived on the wake pipe without blocking.
  struct Events {
    bool resized = false;
    bool continued = false;
  };
  Events take_events();

 private:
  static constexpr std::size_t kMaxChanges = 8;
  static constexpr std::size_t kMaxBytes = 96;
  // Fixed-size, so that a signal handler can replay and undo without allocating.
  struct Change {
    bool active = false;
    bool termios_change = false;
    std::array<char, kMaxBytes> bytes{};
    std::size_t bytes_size = 0;
    std::array<char, kMaxBytes> undo{};
    std::size_t undo_size = 0;
  };

  static void on_ending_signal(int signal);
  static void on_stop(int signal);
  static void on_continue(int signal);
  static void on_resize(int signal);
  static void on_exit();
  static void on_terminate();

  // Async-signal-safe.
  void undo_all();
  void redo_all();
  void wake(char event) const;
  void install_handlers();
  void remove_handlers();

  int fd_;
  termios found_{};
  termios raw_{};
  bool have_settings_ = false;
  int wake_read_ = -1;
  int wake_write_ = -1;
  std::array<Change, kMaxChanges> changes_{};
  std::size_t change_count_ = 0;
  volatile bool restored_ = false;
};

}  // namespace platform
