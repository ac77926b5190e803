#include "platform/posix/fd_io.h"

#include <poll.h>
#include <unistd.h>

#include <atomic>

namespace platform {
namespace {

std::atomic<WriteObserver> write_observer{nullptr};
static_assert(std::atomic<WriteObserver>::is_always_lock_free);

void observe(int fd) {
  if (const WriteObserver observer = write_observer.load(std::memory_order_acquire)) observer(fd);
}

bool would_block(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

}  // namespace

void wait_ready(int fd, short events) {
  pollfd ready{fd, events, 0};
  retry_interrupted([&] { return ::poll(&ready, 1, -1); });
}

bool write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    observe(fd);
    const ssize_t n = retry_interrupted([&] { return ::write(fd, bytes.data(), bytes.size()); });
    observe(fd);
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

void observe_writes(WriteObserver observer) {
  write_observer.store(observer, std::memory_order_release);
}

}  // namespace platform
