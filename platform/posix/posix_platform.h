// The program's host on a POSIX system: the screen drawn on the controlling terminal, the
// keyboard read from it, a steady clock, buffered standard streams, no printer.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/posix_keyboard.h"
#include "platform/posix/terminal_state.h"
#include "platform/terminal/terminal_renderer.h"

namespace platform {

// Ticks of the steady clock since construction.
class PosixClock final : public Clock {
 public:
  Ticks now() const override;

 private:
  std::chrono::steady_clock::time_point origin_ = std::chrono::steady_clock::now();
};

// Standard input and output on descriptors 0 and 1, buffered both ways: one system call per
// buffer, never one per byte. Output waits until flush_output(), a full buffer, or a read
// that may have to wait for input; `before_read` then shows the rest (the screen).
class PosixStreams final : public StandardStreams {
 public:
  PosixStreams(bool input_is_console, bool output_is_console,
               std::function<void()> before_read = {});
  ~PosixStreams() override;

  bool input_is_console() const override { return input_is_console_; }
  bool output_is_console() const override { return output_is_console_; }
  std::optional<std::uint8_t> read_input_byte() override;
  void write_output(std::span<const std::uint8_t> bytes) override;
  void flush_output() override;
  bool output_lost() const override { return output_broken_; }

 private:
  static constexpr std::size_t kBufferSize = 64 * 1024;

  std::optional<std::uint8_t> refill_and_read();

  bool input_is_console_;
  bool output_is_console_;
  std::function<void()> before_read_;
  std::unique_ptr<std::uint8_t[]> input_;
  std::size_t input_size_ = 0;
  std::size_t input_position_ = 0;
  bool input_ended_ = false;
  // The text screen hands over one byte at a time: a plain array, filled by memcpy.
  std::unique_ptr<std::uint8_t[]> output_;
  std::size_t output_size_ = 0;
  bool output_broken_ = false;
};

// This host has no printer: the copy goes nowhere.
class NullPrinter final : public Printer {
 public:
  void print(std::uint8_t) override {}
};

// Ctrl+C reaches the program as a key because raw mode turns the terminal's signal keys off
// for the whole run; nothing is left to switch here.
class PosixProcess final : public ProcessControl {
 public:
  void disable_break_check() override {}
  void restore_break_check() override {}
};

// Standard input, output and error as the run needs them, from before anything is opened
// until the end: a closed one is held by /dev/null opened the wrong way round, so it stays
// unusable and no other file takes its number; SIGPIPE is ignored, so that a reader going
// away is a failed write like any other (StandardStreams::output_lost) and the end sequence
// still runs.
class StandardDescriptors {
 public:
  StandardDescriptors();
  ~StandardDescriptors();
  StandardDescriptors(const StandardDescriptors&) = delete;
  StandardDescriptors& operator=(const StandardDescriptors&) = delete;

 private:
  struct sigaction saved_sigpipe_ {};
};

class PosixPlatform {
 public:
  PosixPlatform();
  ~PosixPlatform();
  PosixPlatform(const PosixPlatform&) = delete;
  PosixPlatform& operator=(const PosixPlatform&) = delete;

  Platform& host() { return host_; }
  // The end of the run: the screen's last state shown, the streams flushed, the terminal
  // given back as it was found. Also done by the destructor.
  void finish();

 private:
  // The keyboard as the program sees it: its protocol changes on the terminal are recorded
  // with the terminal state, so that every way out undoes them.
  class RecordedKeyboard final : public Keyboard {
   public:
    RecordedKeyboard(PosixKeyboard& keyboard, TerminalState& state)
        : keyboard_(keyboard), state_(state) {}
    void attach() override;
    void detach() override;
    void wait_presses(std::optional<Ticks> deadline, std::vector<KeyPress>& presses) override;

   private:
    PosixKeyboard& keyboard_;
    TerminalState& state_;
    int undo_ = -1;
  };

  void draw(std::string_view bytes);
  void on_wake();

  StandardDescriptors descriptors_;
  TerminalDevice device_;
  bool draws_screen_;
  TerminalState state_;
  PosixClock clock_;
  PosixStreams streams_;
  TerminalScreen screen_;
  PosixKeyboard posix_keyboard_;
  RecordedKeyboard keyboard_;
  NullPrinter printer_;
  PosixProcess process_;
  Platform host_;
  bool finished_ = false;
};

}  // namespace platform
