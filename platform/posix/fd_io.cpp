/*
 * Retries reads and writes through EINTR and waits in poll() where a non-blocking descriptor has
 * nothing to give or take. Bounded writes share one process-wide timer: enable_bounded_writes()
 * creates it, write_within() arms it around a single write(), and write_until() repeats that until
 * the bytes are out, the descriptor fails or the deadline stops it. Without the timer
 * write_within() is a plain write, so only a non-blocking descriptor then comes back in time.
 */
#include "platform/posix/fd_io.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

namespace platform {
namespace {

// The timer of write_within(); its signal does nothing but interrupt the write, since its action
// has no SA_RESTART.
timer_t write_timer{};
bool write_timer_ready = false;
// Once a bounded write's time is up, its signal comes again at this interval, so that a write
// that had not started waiting at the first one is interrupted by the next.
constexpr long kWriteTimerRepeatNs = 2'000'000;

// Empty, but needed: an ignored signal would interrupt nothing.
void on_write_timer(int) {}

// The name reopen_terminal() found last, and the node it names.
struct TerminalName {
  // The st_rdev of the terminal itself, not the st_dev of the file system its node is on.
  dev_t device = 0;
  ino_t node = 0;
  char name[256] = {};
};
TerminalName last_terminal;

// Split because tv_nsec must stay below one second: 1500 ms gives 1 s and 500,000,000 ns.
timespec from_ms(int ms) {
  return {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1'000'000};
}

}  // namespace

bool enable_bounded_writes() {
  if (write_timer_ready) return true;
  struct sigaction action {};
  action.sa_handler = on_write_timer;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  if (sigaction(SIGURG, &action, nullptr) != 0) return false;
  sigset_t timer_signal;
  sigemptyset(&timer_signal);
  sigaddset(&timer_signal, SIGURG);
  // While blocked, the signal would stay pending and the write would go on waiting.
  sigprocmask(SIG_UNBLOCK, &timer_signal, nullptr);
  sigevent event{};
  event.sigev_notify = SIGEV_SIGNAL;
  event.sigev_signo = SIGURG;
  write_timer_ready = timer_create(CLOCK_MONOTONIC, &event, &write_timer) == 0;
  return write_timer_ready;
}

bool writes_can_wait(int fd) {
  struct stat found {};
  if (fstat(fd, &found) != 0) return true;
  if (S_ISREG(found.st_mode)) return false;
  if (!S_ISCHR(found.st_mode)) return true;
  struct stat null_device {};
  // Compared by device number, so the null device is known under another name too.
  return stat("/dev/null", &null_device) != 0 || !S_ISCHR(null_device.st_mode) ||
         null_device.st_rdev != found.st_rdev;
}

int reopen_terminal(int fd, int flags) {
  struct stat found {};
  if (fd < 0 || fstat(fd, &found) != 0 || !S_ISCHR(found.st_mode)) return -1;
  if (last_terminal.name[0] == '\0' || last_terminal.device != found.st_rdev ||
      last_terminal.node != found.st_ino) {
    // Cleared first, so that a failed lookup leaves no old name to match later.
    last_terminal = {};
    if (ttyname_r(fd, last_terminal.name, sizeof last_terminal.name) != 0) {
      last_terminal.name[0] = '\0';
      return -1;
    }
    last_terminal.device = found.st_rdev;
    last_terminal.node = found.st_ino;
  }
  return retry_interrupted(
      [&] { return ::open(last_terminal.name, flags | O_NOCTTY | O_CLOEXEC); });
}

ssize_t write_within(int fd, std::span<const std::uint8_t> bytes, int ms) {
  if (!write_timer_ready) return write_once(fd, bytes);
  itimerspec bound{};
  // A zero it_value would disarm the timer instead of firing at once.
  bound.it_value = from_ms(ms > 0 ? ms : 1);
  bound.it_interval.tv_nsec = kWriteTimerRepeatNs;
  itimerspec outer{};
  // `outer` receives the time left to a write this one interrupted, or zero, and setting it back
  // below then disarms the timer.
  timer_settime(write_timer, 0, &bound, &outer);
  const ssize_t n = ::write(fd, bytes.data(), bytes.size());
  // Kept because the next timer_settime() may change errno.
  const int error = errno;
  timer_settime(write_timer, 0, &outer, nullptr);
  // Any signal that stops the write before a byte went counts as EAGAIN, so write_until() looks at
  // its deadline again.
  errno = n < 0 && error == EINTR ? EAGAIN : error;
  return n;
}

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
    // Zero ends the loop too, or it could spin without progress.
    if (n <= 0) return false;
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
    // Past the deadline, what a descriptor takes at once is still written.
    const std::int64_t time_left = std::clamp<std::int64_t>(deadline - steady_ms(), 1, 1 << 30);
    // The clamp keeps the cast within int; a deadline 50 ms past gives 1 ms.
    const ssize_t n = write_within(fd, bytes.subspan(written), static_cast<int>(time_left));
    if (n > 0) {
      written += static_cast<std::size_t>(n);
      continue;
    }
    if (n == 0 || !would_block(errno)) break;
    const std::int64_t left = deadline - steady_ms();
    // Reached only when nothing was taken, so a late write that still progresses goes on.
    if (left <= 0) break;
    pollfd ready{fd, POLLOUT, 0};
    const int ms = static_cast<int>(std::min<std::int64_t>(left, 1 << 30));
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
    // Loops because another reader may take the bytes between poll() and read().
    if (n >= 0 || !wait || !would_block(errno)) return n;
    wait_ready(fd, POLLIN);
  }
}

}  // namespace platform
