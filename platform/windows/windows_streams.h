// Standard input and output of a Windows process as the program's byte streams.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "platform/platform.h"

namespace platform {

// Whether `handle` is the console: a character device that takes console modes. A file, a
// pipe, the NUL device or a serial port is not.
bool is_console_handle(HANDLE handle);

// The standard handles, read and written with ReadFile and WriteFile: no translation of line
// ends by a C runtime (the bytes are the program's, CR LF included). The console gathers the
// output into buffers of kBufferSize and reads the input as much at a time, so there is one
// call a buffer, never one a byte. A read throws Interrupted once `interrupted` says so, and a read
// cancelled for it ends there; a write cancelled for it is the last write tried.
class WindowsStreams final : public StandardStreams {
 public:
  static constexpr std::size_t kBufferSize = 64 * 1024;

  WindowsStreams(bool input_is_console, bool output_is_console,
                 std::function<bool()> interrupted = {});

  bool input_is_console() const override { return input_is_console_; }
  bool output_is_console() const override { return output_is_console_; }
  std::size_t read_input(std::span<std::uint8_t> buffer) override;
  bool write_output(std::span<const std::uint8_t> bytes) override;
  // Every write is made at once: there is nothing to show.
  std::size_t output_buffer_size() const override { return kBufferSize; }

 private:
  HANDLE input_;
  HANDLE output_;
  bool input_is_console_;
  bool output_is_console_;
  std::function<bool()> interrupted_;
  bool write_cancelled_ = false;
};

}  // namespace platform
