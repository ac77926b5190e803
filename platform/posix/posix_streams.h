// Standard input and output of a POSIX process as the program's byte streams.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "platform/platform.h"

namespace platform {

// Standard input and output on descriptors 0 and 1, buffered both ways: one system call per
// buffer, never one per byte. Output waits until flush_output(), a full buffer, or a read
// that may have to wait for input; `before_read` then shows the rest (the screen). A read
// waits on `wake_fd` as well, when there is one, and calls `on_wake` for what arrives there
// (which may throw, to end the wait).
class PosixStreams final : public StandardStreams {
 public:
  PosixStreams(bool input_is_console, bool output_is_console,
               std::function<void()> before_read = {}, int wake_fd = -1,
               std::function<void()> on_wake = {});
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
  void set_output_broken(bool broken);

  bool input_is_console_;
  bool output_is_console_;
  std::function<void()> before_read_;
  int wake_fd_;
  std::function<void()> on_wake_;
  // What was read and not yet taken is the input window (buffered_input()).
  std::unique_ptr<std::uint8_t[]> input_;
  bool input_ended_ = false;
  // A plain array: what was written ends where the output room (put_output's) begins.
  std::unique_ptr<std::uint8_t[]> output_;
  bool output_broken_ = false;
};

}  // namespace platform
