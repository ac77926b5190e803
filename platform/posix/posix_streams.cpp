#include "platform/posix/posix_streams.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include <cstring>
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
      on_wake_(std::move(on_wake)),
      input_(new std::uint8_t[kBufferSize]),
      output_(new std::uint8_t[kBufferSize]) {
  set_output_room(output_.get(), output_.get() + kBufferSize);
}

PosixStreams::~PosixStreams() { flush_output(); }

std::optional<std::uint8_t> PosixStreams::read_input_byte() {
  // Called for every byte of a batch: the common case stays short, the rest goes out of line.
  // A lost output closes the window, so that the next read throws.
  const std::span<const std::uint8_t> ahead = buffered_input();
  if (!ahead.empty()) [[likely]] {
    take_buffered_input(1);
    return ahead.front();
  }
  return refill_and_read();
}

std::optional<std::uint8_t> PosixStreams::refill_and_read() {
  if (output_broken_) throw OutputLost();
  if (input_ended_) return std::nullopt;
  // Whoever feeds the input may wait for what we wrote, a prompt above all.
  flush_output();
  if (output_broken_) throw OutputLost();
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
  const ssize_t n = read_some(STDIN_FILENO, std::span(input_.get(), kBufferSize), true);
  if (n <= 0) {
    input_ended_ = true;
    return std::nullopt;
  }
  // The screen shown before the read may have been the write that failed.
  if (!output_broken_) set_input_window(input_.get() + 1, input_.get() + n);
  return input_[0];
}

void PosixStreams::set_output_broken(bool broken) {
  if (!broken) return;
  output_broken_ = true;
  set_input_window(nullptr, nullptr);
}

void PosixStreams::write_output(std::span<const std::uint8_t> bytes) {
  std::uint8_t* const start = output_.get();
  if (bytes.size() > kBufferSize - static_cast<std::size_t>(output_room() - start)) {
    flush_output();
    if (bytes.size() > kBufferSize) {
      if (!output_broken_) set_output_broken(!write_all(STDOUT_FILENO, bytes));
      return;
    }
  }
  copy_bytes(output_room(), bytes);
  set_output_room(output_room() + bytes.size(), start + kBufferSize);
}

void PosixStreams::flush_output() {
  // A full disk, a closed descriptor, a reader that went away (SIGPIPE is ignored for the run,
  // so that it shows here as EPIPE): the output is lost from then on, and the next wait for
  // input ends the program.
  std::uint8_t* const start = output_.get();
  const auto size = static_cast<std::size_t>(output_room() - start);
  if (!output_broken_ && size > 0) {
    set_output_broken(!write_all(STDOUT_FILENO, std::span(start, size)));
  }
  set_output_room(start, start + kBufferSize);
}

}  // namespace platform
