// The clocks of a POSIX host: ticks for the program's pauses, and the milliseconds the
// keyboard's waits are measured in.
#pragma once

#include <poll.h>

#include <chrono>
#include <cstdint>
#include <span>

#include "platform/platform.h"

namespace platform {

// Ticks of the steady clock since construction.
class PosixClock final : public Clock {
 public:
  Ticks now() const override;

 private:
  std::chrono::steady_clock::time_point origin_ = std::chrono::steady_clock::now();
};

// Milliseconds, and the poll() that waits for them: a clock that owns its waits, so that a
// test can put virtual time in its place and wait for nothing.
class MillisecondClock {
 public:
  virtual ~MillisecondClock() = default;
  virtual std::uint64_t now_ms() const = 0;
  // poll() on `fds` for up to `timeout_ms` (-1: no limit); -1 with EINTR when a signal came.
  virtual int poll(std::span<pollfd> fds, int timeout_ms) = 0;
};

// The monotonic clock and poll() itself.
class MonotonicMilliseconds final : public MillisecondClock {
 public:
  std::uint64_t now_ms() const override;
  int poll(std::span<pollfd> fds, int timeout_ms) override;
};

}  // namespace platform
