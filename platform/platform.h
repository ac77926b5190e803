// The seam to the host: the console screen, the keyboard, the clock, the standard streams,
// the printer and the process, each a small interface with a POSIX and a simulated version.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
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
  // A deadline already reached polls without blocking. Output not yet shown is shown before
  // the wait blocks. Throws KeyboardLost instead of waiting forever on no keyboard.
  virtual void wait_presses(std::optional<Ticks> deadline, std::vector<KeyPress>& presses) = 0;
};

// Thrown by a wait for input (a byte of standard input, by the streams; a key, by the console's
// type-ahead) once standard output has failed for good: a full disk, a closed descriptor, a reader
// that went away. Nothing the program writes can arrive any more, so it ends there rather than go
// on unseen, or forever on an endless input.
class OutputLost : public std::runtime_error {
 public:
  OutputLost() : std::runtime_error("standard output is lost") {}
};

// Standard input and output as byte streams.
class StandardStreams {
 public:
  virtual ~StandardStreams() = default;

  // Whether each standard handle is the console rather than a file or another device.
  virtual bool input_is_console() const = 0;
  virtual bool output_is_console() const = 0;
  // The next byte of standard input; none at its end.
  virtual std::optional<std::uint8_t> read_input_byte() = 0;
  // The bytes of standard input already read ahead and not yet taken (the window an
  // implementation keeps open on its input buffer, set_input_window), so that a reader can
  // take a run of them at once, without a call per entry: none when nothing is buffered
  // (read_input_byte() then reads on) or when reads would throw. Valid until the next call
  // that reads or takes input.
  std::span<const std::uint8_t> buffered_input() const { return {input_next_, input_end_}; }
  // Takes the first `count` bytes of buffered_input(), as that many read_input_byte() would.
  void take_buffered_input(std::size_t count) { input_next_ += count; }
  virtual void write_output(std::span<const std::uint8_t> bytes) = 0;
  // What write_output() does, without a call while the bytes fit the room an implementation
  // keeps open in its output buffer (set_output_room): a stream's pieces are mostly a few
  // bytes each.
  void put_output(std::span<const std::uint8_t> bytes) {
    if (bytes.size() <= static_cast<std::size_t>(room_end_ - room_)) {
      copy_bytes(room_, bytes);
      room_ += bytes.size();
    } else {
      write_output(bytes);
    }
  }
  virtual void flush_output() = 0;
  // Whether a write to standard output has failed: what was written since is lost, and
  // read_input_byte() throws OutputLost.
  virtual bool output_lost() const = 0;

  // Copies bytes to `to`; short runs without a library call.
  static void copy_bytes(std::uint8_t* to, std::span<const std::uint8_t> bytes) {
    const std::uint8_t* from = bytes.data();
    const std::size_t size = bytes.size();
    if (size > 16) {
      if (size > 32) {
        std::memcpy(to, from, size);
        return;
      }
      // Two overlapping halves of 16.
      std::uint64_t words[4];
      std::memcpy(&words[0], from, 16);
      std::memcpy(&words[2], from + size - 16, 16);
      std::memcpy(to, &words[0], 16);
      std::memcpy(to + size - 16, &words[2], 16);
      return;
    }
    // Two overlapping words of the largest size that fits.
    const auto copy_pair = [&](auto word) {
      constexpr std::size_t kWord = sizeof word;
      decltype(word) tail;
      std::memcpy(&word, from, kWord);
      std::memcpy(&tail, from + size - kWord, kWord);
      std::memcpy(to, &word, kWord);
      std::memcpy(to + size - kWord, &tail, kWord);
    };
    if (size >= 8) {
      copy_pair(std::uint64_t{});
    } else if (size >= 4) {
      copy_pair(std::uint32_t{});
    } else if (size >= 2) {
      copy_pair(std::uint16_t{});
    } else if (size == 1) {
      to[0] = from[0];
    }
  }

 protected:
  // The free part of the implementation's output buffer, from `next` to `end`: put_output()
  // appends there, and the implementation counts everything before output_room() as written.
  // No room at all (the default) sends every piece to write_output().
  void set_output_room(std::uint8_t* next, std::uint8_t* end) {
    room_ = next;
    room_end_ = end;
  }
  std::uint8_t* output_room() const { return room_; }
  // The bytes read ahead and not yet taken, from `next` to `end`: take_buffered_input() moves
  // `next` on, and the implementation reads on from input_window() when it is empty. None at
  // all (the default) has read_input_byte() take every byte.
  void set_input_window(const std::uint8_t* next, const std::uint8_t* end) {
    input_next_ = next;
    input_end_ = end;
  }
  const std::uint8_t* input_window() const { return input_next_; }

 private:
  const std::uint8_t* input_next_ = nullptr;
  const std::uint8_t* input_end_ = nullptr;
  std::uint8_t* room_ = nullptr;
  std::uint8_t* room_end_ = nullptr;
};

// The optional copy of console output.
class Printer {
 public:
  virtual ~Printer() = default;
  virtual void print(std::uint8_t character) = 0;
  // The copy was switched on or off; a host that can show it does so.
  virtual void copy_switched(bool /*on*/) {}
};

class ProcessControl {
 public:
  virtual ~ProcessControl() = default;
  // The console's own Ctrl+C handling is off for the run, so Ctrl+C arrives as a key.
  virtual void disable_break_check() = 0;
  virtual void restore_break_check() = 0;
};

// Everything the program runs on.
struct Platform {
  ConsoleScreen& screen;
  Keyboard& keyboard;
  Clock& clock;
  StandardStreams& streams;
  Printer& printer;
  ProcessControl& process;
};

}  // namespace platform
