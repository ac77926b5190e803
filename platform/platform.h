// The seam to the host: the console screen, the keyboard, the clock, the standard streams and
// the printer, each a small interface that every host implements: the POSIX terminal, the web
// page, the Windows console and the simulated host the tests run on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

#include "platform/key_press.h"
#include "platform/ticks.h"

namespace platform {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenColumns = 80;
inline constexpr int kWindowBottom = 24;  // rows 1 to 24 scroll; row 25 never does
inline constexpr std::uint8_t kNormalAttribute = 7;

enum class CursorShape : std::uint8_t {
  kUnderline,  // the cell's bottom scan line
  kHalfBlock,  // the lower half of the cell
};

struct CursorState {
  int row = 1;     // 1 to 25
  int column = 1;  // 1 to 80
  bool visible = true;
  CursorShape shape = CursorShape::kUnderline;
};

// The console's 25 x 80 cells. Rows and columns count from 1.
class ConsoleScreen {
 public:
  virtual ~ConsoleScreen() = default;

  // Writes a run of characters of one attribute from (row, column) rightwards; the run never
  // passes column 80.
  virtual void write_cells(int row, int column, std::span<const std::uint8_t> characters,
                           std::uint8_t attribute) = 0;
  // Rows 2 to 24 move to rows 1 to 23 and row 24 becomes blank; row 25 is untouched.
  virtual void scroll_window_up() = 0;
  // Fills rows first to last with spaces of attribute 7.
  virtual void blank_rows(int first, int last) = 0;
  virtual void place_cursor(int row, int column) = 0;
  virtual void show_cursor(CursorShape shape) = 0;
  virtual void hide_cursor() = 0;
  virtual void bell() = 0;
  // The cursor as the console shows it: at start, as the program finds it.
  virtual CursorState cursor() const = 0;
  // Draws on the host what changed since it last did. The console calls it before every wait
  // (for a key, for standard input): the program draws, then waits.
  virtual void show() = 0;
};

// Ticks counted from an arbitrary origin.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual Ticks now() const = 0;
};

// Thrown by a keyboard wait without a deadline when there is no keyboard to wait for any more:
// no terminal at all, or the terminal hung up. The program then ends without waiting.
class KeyboardLost : public std::runtime_error {
 public:
  KeyboardLost() : std::runtime_error("the keyboard is gone") {}
};

// Thrown by a wait (for a key, or for standard input) once the user has interrupted a run that
// reads its input from elsewhere, as any filter is interrupted, with the terminal's interrupt
// key. The program then ends at once, its output flushed.
class Interrupted : public std::runtime_error {
 public:
  Interrupted() : std::runtime_error("interrupted") {}
};

class Keyboard {
 public:
  virtual ~Keyboard() = default;

  // Start and end of the run: from attach to detach every key press is reported.
  virtual void attach() = 0;
  virtual void detach() = 0;
  // Waits until the host reports one or more key presses, or until the clock reaches
  // `deadline` (none: no limit), and appends the presses reported, in order, to `presses`.
  // A deadline already reached polls without blocking. It may also end early, with nothing
  // reported, when the host has something new to show (the bell of a key with no character):
  // the caller shows the screen and waits again. Throws KeyboardLost instead of waiting
  // forever on no keyboard.
  virtual void wait_presses(std::optional<Ticks> deadline, std::vector<KeyPress>& presses) = 0;
};

// Thrown by a wait for input (a byte of standard input, or a key) once standard output has
// failed for good: a full disk, a closed descriptor, a reader that went away. Nothing the
// program writes can arrive any more, so it ends there rather than go on unseen, or forever on
// an endless input.
class OutputLost : public std::runtime_error {
 public:
  OutputLost() : std::runtime_error("standard output is lost") {}
};

// Standard input and output as byte streams. A host only moves bytes: the console keeps the
// buffers, the read-ahead and the rules of a stream (console/stream_io.h).
class StandardStreams {
 public:
  virtual ~StandardStreams() = default;

  // Whether each standard handle is the console rather than a file or another device.
  virtual bool input_is_console() const = 0;
  virtual bool output_is_console() const = 0;
  // Whether the screen is seen at all: with both handles redirected nothing drawn on it could
  // be, and it is left as it is.
  bool screen_shown() const { return input_is_console() || output_is_console(); }
  // Reads at most `buffer.size()` bytes of standard input into `buffer`, waiting until there
  // are some; returns how many, 0 at its end. A read that fails ends the input as its end does.
  virtual std::size_t read_input(std::span<std::uint8_t> buffer) = 0;
  // Writes all of `bytes` to standard output. False once it has failed for good: what was not
  // written is lost.
  virtual bool write_output(std::span<const std::uint8_t> bytes) = 0;
  // How many bytes the console gathers before it writes them, for a host where each write
  // costs a system call; 0 writes every piece at once.
  virtual std::size_t output_buffer_size() const { return 0; }
};

// The optional copy of console output. A printer that fails (a file that cannot be opened or
// written) says so by returning false; the copy is then off, and the console beeps.
class Printer {
 public:
  virtual ~Printer() = default;
  // False when the character could not go to the printer.
  virtual bool print(std::uint8_t character) = 0;
  // The copy was switched on or off; a host that can show it does so. False when it cannot be
  // on: the printer could not be made ready.
  virtual bool copy_switched(bool /*on*/) { return true; }
};

// Everything the program runs on.
struct Platform {
  ConsoleScreen& screen;
  Keyboard& keyboard;
  Clock& clock;
  StandardStreams& streams;
  Printer& printer;
};

}  // namespace platform
