/*
 * Moves bytes through descriptors that may be non-blocking: the loops try the transfer first and
 * poll only after the descriptor refuses it. write_all and read_some then wait in wait_ready
 * without limit, while write_until measures its waits against steady_ms. The string_view overloads
 * only recast their bytes and forward them.
 */
#include "platform/posix/fd_io.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

namespace platform {
namespace {

bool would_block(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

}  // namespace

void wait_ready(int fd, short events) {
  pollfd ready{fd, events, 0};
  retry_interrupted([&] { return ::poll(&ready, 1, -1); });
}

bool write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = retry_interrupted([&] { return ::write(fd, bytes.data(), bytes.size()); });
    if (n < 0 && would_block(errno)) {
      wait_ready(fd, POLLOUT);
      continue;
    }
    if (n <= 0) return false;
    // A short write leaves a tail: after 3 of 10 bytes, the next round offers the last 7.
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

bool write_all(int fd, std::string_view bytes) {
  return write_all(fd,
                   std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

ssize_t write_once(int fd, std::span<const std::uint8_t> bytes) {
  const ssize_t n = retry_interrupted([&] { return ::write(fd, bytes.data(), bytes.size()); });
  return n;
}

std::int64_t steady_ms() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

std::size_t write_until(int fd, std::span<const std::uint8_t> bytes, std::int64_t deadline) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = write_once(fd, bytes.subspan(written));
    if (n > 0) {
      written += static_cast<std::size_t>(n);
      continue;
    }
    if (n == 0 || !would_block(errno)) break;
    const std::int64_t left = deadline - steady_ms();
    if (left <= 0) break;
    pollfd ready{fd, POLLOUT, 0};
    // The cap keeps the 64-bit remainder within poll's int; a longer wait merely wakes early and
    // the loop measures the time left again.
    const int ms = static_cast<int>(std::min<std::int64_t>(left, 1 << 30));
    // A timeout or a signal goes round again, so the write gets one more try before the deadline
    // check ends the loop.
    if (::poll(&ready, 1, ms) < 0 && errno != EINTR) break;
  }
  return written;
}

std::size_t write_until(int fd, std::string_view bytes, std::int64_t deadline) {
  return write_until(
      fd, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), deadline);
}

ssize_t read_some(int fd, std::span<std::uint8_t> buffer, bool wait) {
  for (;;) {
    const ssize_t n = retry_interrupted([&] { return ::read(fd, buffer.data(), buffer.size()); });
    // A result of 0 is the end of input and returns at once, even with wait.
    if (n >= 0 || !wait || !would_block(errno)) return n;
    wait_ready(fd, POLLIN);
  }
}

}  // namespace platform
