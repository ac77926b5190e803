/*
 * Turns monotonic time into ticks since the clock object's construction and into milliseconds from
 * the system's own origin, so the two readings share no zero point.
 */
#include "platform/posix/posix_clock.h"

#include <time.h>

namespace platform {

Ticks PosixClock::now() const {
  const auto elapsed = std::chrono::steady_clock::now() - origin_;
  const auto micros = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count());
  return ticks_of_micros(micros);
}

std::uint64_t MonotonicMilliseconds::now_ms() const {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Fractions are dropped: 2 s and 1999999 ns give 2001.
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
         static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
}

int MonotonicMilliseconds::poll(std::span<pollfd> fds, int timeout_ms) {
  return ::poll(fds.data(), fds.size(), timeout_ms);
}

}  // namespace platform
