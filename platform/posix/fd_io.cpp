#include "platform/posix/fd_io.h"

#include <poll.h>
#include <unistd.h>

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
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

bool write_all(int fd, std::string_view bytes) {
  return write_all(fd,
                   std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

ssize_t read_some(int fd, std::span<std::uint8_t> buffer, bool wait) {
  for (;;) {
    const ssize_t n = retry_interrupted([&] { return ::read(fd, buffer.data(), buffer.size()); });
    if (n >= 0 || !wait || !would_block(errno)) return n;
    wait_ready(fd, POLLIN);
  }
}

}  // namespace platform
