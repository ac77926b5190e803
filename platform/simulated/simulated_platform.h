// A whole host in memory, for tests: scripted key presses at virtual times, a virtual clock
// that a wait advances at once, byte buffers for the standard streams, and a console screen
// whose cells, cursor and bells can be read back.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/screen_model.h"
#include "platform/simulated/grid_text.h"

namespace platform {

// Thrown when the program waits for a key with no deadline and the script has none left: a
// test that forgot a key fails at once instead of hanging.
class ScriptExhausted : public std::runtime_error {
 public:
  ScriptExhausted() : std::runtime_error("the program waits for a key and the script has none") {}
};

// The model is what the test reads back, its bells and scrolls counted from the start; a show
// copies the cells and the cursor to what the user sees.
class SimulatedScreen final : public CellScreen {
 public:
  // The runs and the cursor stay on the screen, as every host's screen needs of the program.
  void write_cells(int row, int column, std::span<const std::uint8_t> characters,
                   std::uint8_t attribute) override;
  void place_cursor(int row, int column) override;
  void show() override;

  // Test access.
  const ScreenCell& cell(int row, int column) const { return model_.cells.at(row, column); }
  // The 80 characters of a row.
  std::string row(int row) const { return grid_row(model_.cells, row); }
  // A row without its trailing blanks.
  std::string trimmed_row(int row) const { return grid_trimmed_row(model_.cells, row); }
  // All 25 rows, trailing blanks removed, one line each.
  std::string to_string() const { return grid_text(model_.cells); }
  int bells() const { return model_.bells; }
  int scrolls() const { return model_.scrolls; }
  // The console as the program finds it at start.
  void set_row_text(int row, std::string_view text);
  void set_cursor_state(CursorState state) { model_.cursor = state; }
  // What the user sees: the cells and the cursor as the last show left them.
  const CellGrid& shown_cells() const { return shown_cells_; }
  const CursorState& shown_cursor() const { return shown_cursor_; }

 private:
  CellGrid shown_cells_;
  CursorState shown_cursor_;
};

// Virtual time in microseconds; ticks are derived from it.
class SimulatedClock final : public Clock {
 public:
  Ticks now() const override;
  std::uint64_t micros() const { return micros_; }
  void advance_micros(std::uint64_t micros) { micros_ += micros; }
  void advance(std::uint64_t ms) { advance_micros(ms * 1000); }
  void set_micros(std::uint64_t micros) { micros_ = micros; }

 private:
  std::uint64_t micros_ = 0;
};

class SimulatedKeyboard final : public Keyboard {
 public:
  explicit SimulatedKeyboard(SimulatedClock& clock) : clock_(clock) {}

  void attach() override { attached_ = true; }
  void detach() override { attached_ = false; }
  void wait_presses(std::optional<Ticks> deadline, std::vector<KeyPress>& presses) override;

  // Script. Presses without a time are pressed at the time of the previous scripted press
  // (at first: time 0, typed ahead before the program starts).
  void press(KeyPress key) { press_at_micros(last_micros_, key); }
  void press_at(std::uint64_t ms, KeyPress key) { press_at_micros(ms * 1000, key); }
  void press_at_micros(std::uint64_t micros, KeyPress key);
  // Each byte of `text` as a character key.
  void type(std::string_view text);
  void type_at(std::uint64_t ms, std::string_view text);

  bool attached() const { return attached_; }
  std::size_t pending() const { return script_.size(); }
  // Called whenever the program waits on the keyboard, before the wait: lets a test look at
  // the screen the user sees while the program waits.
  void set_wait_observer(std::function<void(std::optional<Ticks> deadline)> observer) {
    observer_ = std::move(observer);
  }

 private:
  struct Scripted {
    std::uint64_t micros;
    KeyPress key;
  };
  SimulatedClock& clock_;
  std::deque<Scripted> script_;
  std::uint64_t last_micros_ = 0;
  bool attached_ = false;
  std::function<void(std::optional<Ticks>)> observer_;
};

class SimulatedStreams final : public StandardStreams {
 public:
  bool input_is_console() const override { return input_is_console_; }
  bool output_is_console() const override { return output_is_console_; }
  std::size_t read_input(std::span<std::uint8_t> buffer) override;
  bool write_output(std::span<const std::uint8_t> bytes) override;
  std::size_t output_buffer_size() const override { return output_buffer_size_; }

  // Redirects standard input to these bytes.
  void redirect_input(std::string_view bytes);
  // Redirects standard output to a buffer.
  void redirect_output() { output_is_console_ = false; }
  const std::string& output() const { return output_; }
  // A write has failed, as on a full disk: from now on the bytes go nowhere.
  void lose_output() { output_lost_ = true; }
  bool output_lost() const { return output_lost_; }
  // The disk is full after `bytes` more bytes: the write that overflows it keeps what fits.
  void lose_output_after(std::size_t bytes) { room_ = output_.size() + bytes; }
  // The bytes of the redirected input not yet read.
  std::size_t input_left() const { return input_.size() - position_; }
  // How many bytes a read of the redirected input gives at most: one at 0. Unlimited at
  // first.
  void set_read_ahead(std::size_t bytes) { read_ahead_ = bytes; }
  // How many bytes the console gathers before it writes them, as on a real host's stream: 0,
  // every piece written at once, at first.
  void set_output_buffer_size(std::size_t bytes) { output_buffer_size_ = bytes; }

 private:
  bool input_is_console_ = true;
  bool output_is_console_ = true;
  std::string input_;
  std::size_t position_ = 0;
  std::size_t read_ahead_ = std::string::npos;
  std::string output_;
  bool output_lost_ = false;
  std::size_t room_ = std::string::npos;
  std::size_t output_buffer_size_ = 0;
};

class SimulatedPrinter final : public Printer {
 public:
  bool print(std::uint8_t character) override {
    if (room_ == 0) return false;
    if (room_ != std::string::npos) --room_;
    printed_ += static_cast<char>(character);
    return true;
  }
  bool copy_switched(bool on) override {
    switches_ += on ? '1' : '0';
    return !on || ready_;
  }
  const std::string& printed() const { return printed_; }
  // Each switch of the copy as it was reported: '1' on, '0' off.
  const std::string& switches() const { return switches_; }
  // A printer that cannot be made ready: switching the copy on fails.
  void set_not_ready() { ready_ = false; }
  // A printer that takes `characters` more, then fails.
  void set_room(std::size_t characters) { room_ = characters; }

 private:
  std::string printed_;
  std::string switches_;
  bool ready_ = true;
  std::size_t room_ = std::string::npos;
};

struct SimulatedPlatform {
  SimulatedScreen screen;
  SimulatedClock clock;
  SimulatedKeyboard keyboard{clock};
  SimulatedStreams streams;
  SimulatedPrinter printer;

  Platform platform() { return {screen, keyboard, clock, streams, printer}; }
};

}  // namespace platform
