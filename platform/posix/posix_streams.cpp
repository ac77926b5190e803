#include "platform/posix/posix_streams.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>

#include "platform/posix/fd_io.h"

namespace platform {
namespace {

// How long one write waits for a reader that does not read before the interrupt is looked at.
constexpr int kWritePieceMs = 100;

}  // namespace

PosixStreams::PosixStreams(bool input_is_console, bool output_is_console, int wake_fd,
                           std::function<void()> on_wake, std::function<bool()> interrupted)
    : input_is_console_(input_is_console),
      output_is_console_(output_is_console),
      wake_fd_(wake_fd),
      on_wake_(std::move(on_wake)),
      interrupted_(std::move(interrupted)) {
  // A file or the null device never keeps a write waiting: its writes need no timer.
  if (interrupted_ && writes_can_wait(STDOUT_FILENO)) enable_bounded_writes();
}

std::size_t PosixStreams::read_input(std::span<std::uint8_t> buffer) {
  if (wake_fd_ >= 0 && on_wake_) {
    // Whatever else has come (a closed or failing descriptor included), the read says.
    for (;;) {
      std::array<pollfd, 2> fds = {pollfd{STDIN_FILENO, POLLIN, 0}, pollfd{wake_fd_, POLLIN, 0}};
      if (::poll(fds.data(), fds.size(), -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (fds[1].revents & POLLIN) on_wake_();
      if (fds[0].revents != 0) break;
    }
  }
  // A read error ends the input as its end does.
  const ssize_t n = read_some(STDIN_FILENO, buffer, true);
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

bool PosixStreams::write_output(std::span<const std::uint8_t> bytes) {
  // A full disk, a closed descriptor, a reader that went away (SIGPIPE is ignored for the run,
  // so that it shows here as EPIPE): the output is lost from then on.
  if (!interrupted_) return write_all(STDOUT_FILENO, bytes);
  std::int64_t give_up_at = 0;
  while (!bytes.empty()) {
    int ms = kWritePieceMs;
    if (give_up_at == 0 && interrupted_()) give_up_at = steady_ms() + kInterruptedOutputMs;
    if (give_up_at != 0) {
      const std::int64_t left = give_up_at - steady_ms();
      if (left <= 0) return false;
      ms = static_cast<int>(std::min<std::int64_t>(left, kWritePieceMs));
    }
    const ssize_t n = write_within(STDOUT_FILENO, bytes, ms);
    if (n > 0) {
      bytes = bytes.subspan(static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return false;
    pollfd ready{STDOUT_FILENO, POLLOUT, 0};
    ::poll(&ready, 1, ms);
  }
  return true;
}

}  // namespace platform
