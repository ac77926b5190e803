// Standard input and output of a POSIX process as the program's byte streams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "platform/platform.h"

namespace platform {

// Standard input and output on descriptors 0 and 1. The console gathers the output into
// buffers of kBufferSize and reads the input as much at a time, so there is one system call a
// buffer, never one a byte. A read waits on `wake_fd` as well, when there is one, and calls
// `on_wake` for what arrives there (which may throw, to end the wait). A write waits for a
// reader that does not read in short pieces, so that an interrupt is seen within one; once
// `interrupted` says so, the output gets what the reader takes within kInterruptedOutputMs and
// the rest is given up.
class PosixStreams final : public StandardStreams {
 public:
  static constexpr std::size_t kBufferSize = 64 * 1024;

  PosixStreams(bool input_is_console, bool output_is_console, int wake_fd = -1,
               std::function<void()> on_wake = {}, std::function<bool()> interrupted = {});

  static constexpr int kInterruptedOutputMs = 500;

  bool input_is_console() const override { return input_is_console_; }
  bool output_is_console() const override { return output_is_console_; }
  std::size_t read_input(std::span<std::uint8_t> buffer) override;
  bool write_output(std::span<const std::uint8_t> bytes) override;
  // Every write is made at once: there is nothing to show.
  std::size_t output_buffer_size() const override { return kBufferSize; }

 private:
  bool input_is_console_;
  bool output_is_console_;
  int wake_fd_;
  std::function<void()> on_wake_;
  std::function<bool()> interrupted_;
};

}  // namespace platform
