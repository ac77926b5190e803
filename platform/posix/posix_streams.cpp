#include "platform/posix/posix_streams.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <utility>

#include "platform/posix/fd_io.h"

namespace platform {

PosixStreams::PosixStreams(bool input_is_console, bool output_is_console,
                           std::function<void()> before_read, int wake_fd,
                           std::function<void()> on_wake)
    : input_is_console_(input_is_console),
      output_is_console_(output_is_console),
      before_read_(std::move(before_read)),
      wake_fd_(wake_fd),
      on_wake_(std::move(on_wake)) {}

std::size_t PosixStreams::read_input(std::span<std::uint8_t> buffer) {
  if (before_read_) before_read_();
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
  return write_all(STDOUT_FILENO, bytes);
}

}  // namespace platform
