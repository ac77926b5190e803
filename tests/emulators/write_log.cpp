// A preloaded shim that records every write() of the program, with the time it was made, in
// the file named by STATCALC_WRITE_LOG, and then makes the write unchanged. The emulator suite
// reads bells and pause lengths from it, where the screen cannot tell them.
//
// Record: 8 bytes of CLOCK_MONOTONIC nanoseconds, 4 bytes of descriptor, 4 bytes of length (all
// little-endian, native on the machines this runs on), then the bytes. One writev() per record
// on an O_APPEND descriptor, made with raw system calls only: the program also writes from its
// signal handlers, so the shim must stay async-signal-safe and must not call itself.
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>

namespace {

int open_log() {
  const char* name = std::getenv("STATCALC_WRITE_LOG");
  if (name == nullptr || *name == '\0') return -1;
  return static_cast<int>(
      ::syscall(SYS_openat, AT_FDCWD, name, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
}

// Opened before main(), so that a first write from a signal handler finds it ready.
const int log_fd = open_log();

void record(int fd, const void* bytes, std::size_t size) {
  if (log_fd < 0 || fd == log_fd) return;
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  const std::uint64_t ns = static_cast<std::uint64_t>(now.tv_sec) * 1000000000u +
                           static_cast<std::uint64_t>(now.tv_nsec);
  const auto descriptor = static_cast<std::uint32_t>(fd);
  const auto length = static_cast<std::uint32_t>(size);
  iovec parts[] = {{const_cast<std::uint64_t*>(&ns), sizeof ns},
                   {const_cast<std::uint32_t*>(&descriptor), sizeof descriptor},
                   {const_cast<std::uint32_t*>(&length), sizeof length},
                   {const_cast<void*>(bytes), size}};
  const int saved = errno;
  ::syscall(SYS_writev, log_fd, parts, 4);
  errno = saved;
}

}  // namespace

extern "C" ssize_t write(int fd, const void* bytes, std::size_t size) {
  record(fd, bytes, size);
  return ::syscall(SYS_write, fd, bytes, size);
}
