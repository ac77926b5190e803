#include "tests/support/write_observer.h"

#include <sys/types.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

extern "C" ssize_t __real_write(int fd, const void* bytes, std::size_t size);  // NOLINT

namespace platform {
namespace {

std::atomic<WriteObserver> write_observer{nullptr};
static_assert(std::atomic<WriteObserver>::is_always_lock_free);

void observe(int fd) {
  if (const WriteObserver observer = write_observer.load(std::memory_order_acquire)) observer(fd);
}

}  // namespace

void observe_writes(WriteObserver observer) {
  write_observer.store(observer, std::memory_order_release);
}

}  // namespace platform

// Async-signal-safe, as write() is: a lock-free load and the observer, which the tests keep so.
extern "C" ssize_t __wrap_write(int fd, const void* bytes, std::size_t size) {  // NOLINT
  platform::observe(fd);
  const ssize_t written = __real_write(fd, bytes, size);
  const int error = errno;  // what the caller reads, whatever the observer's signal does
  platform::observe(fd);
  errno = error;
  return written;
}
