// Standard input and output of a Windows process as the program's byte streams.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "platform/platform.h"

namespace platform {

// Whether `handle` is the console: a character device that takes console modes. A file, a
// pipe, the NUL device or a serial port is not.
bool is_console_handle(HANDLE handle);

// The standard handles, buffered both ways: one ReadFile or WriteFile per buffer, never one per
// byte, and no translation of line ends (the bytes are the program's, CR LF included). Output
// waits until flush_output(), a full buffer, or a read that may have to wait for input;
// `before_read` then shows the rest (the screen).
class WindowsStreams final : public StandardStreams {
 public:
  WindowsStreams(bool input_is_console, bool output_is_console,
                 std::function<void()> before_read = {});
  ~WindowsStreams() override;

  bool input_is_console() const override { return input_is_console_; }
  bool output_is_console() const override { return output_is_console_; }
  std::optional<std::uint8_t> read_input_byte() override;
  void write_output(std::span<const std::uint8_t> bytes) override;
  void flush_output() override;
  bool output_lost() const override { return output_broken_; }

 private:
  static constexpr std::size_t kBufferSize = 64 * 1024;

  std::optional<std::uint8_t> refill_and_read();
  void set_output_broken(bool broken);
  bool write_all(std::span<const std::uint8_t> bytes);

  HANDLE input_;
  HANDLE output_;
  bool input_is_console_;
  bool output_is_console_;
  std::function<void()> before_read_;
  std::unique_ptr<std::uint8_t[]> input_buffer_;
  bool input_ended_ = false;
  std::unique_ptr<std::uint8_t[]> output_buffer_;
  bool output_broken_ = false;
};

}  // namespace platform
