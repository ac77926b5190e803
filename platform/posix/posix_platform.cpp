#include "platform/posix/posix_platform.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace platform {
namespace {

// A descriptor that someone else made non-blocking is waited on, not given up on.
void wait_ready(int fd, short events) {
  pollfd ready{fd, events, 0};
  while (::poll(&ready, 1, -1) < 0 && errno == EINTR) {
  }
}

// False once the descriptor refuses the bytes for good; what was not written is lost.
bool write_all(int fd, const std::uint8_t* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      wait_ready(fd, POLLOUT);
      continue;
    }
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// A descriptor that is closed at start would be taken by the next file the program opens (the
// terminal, the wake-up pipe), and the program's output would go there. /dev/null holds the
// place, opened the wrong way round so that every read or write still fails as on a closed
// descriptor.
void hold_closed_descriptor(int fd, int flags) {
  if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) return;
  const int held = ::open("/dev/null", flags | O_CLOEXEC);
  if (held >= 0 && held != fd) {
    ::dup2(held, fd);
    ::close(held);
  }
}

}  // namespace

Ticks PosixClock::now() const {
  const auto elapsed = std::chrono::steady_clock::now() - origin_;
  const auto micros = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count());
  return ticks_of_micros(micros);
}

PosixStreams::PosixStreams(bool input_is_console, bool output_is_console,
                           std::function<void()> before_read)
    : input_is_console_(input_is_console),
      output_is_console_(output_is_console),
      before_read_(std::move(before_read)),
      input_(new std::uint8_t[kBufferSize]),
      output_(new std::uint8_t[kBufferSize]) {}

PosixStreams::~PosixStreams() { flush_output(); }

std::optional<std::uint8_t> PosixStreams::read_input_byte() {
  // Called for every byte of a batch: the common case stays short, the rest goes out of line.
  if (input_position_ < input_size_ && !output_broken_) [[likely]] {
    return input_[input_position_++];
  }
  return refill_and_read();
}

std::optional<std::uint8_t> PosixStreams::refill_and_read() {
  if (output_broken_) throw OutputLost();
  if (input_position_ == input_size_) {
    if (input_ended_) return std::nullopt;
    // Whoever feeds the input may wait for what we wrote, a prompt above all.
    flush_output();
    if (output_broken_) throw OutputLost();
    if (before_read_) before_read_();
    ssize_t n;
    while ((n = ::read(STDIN_FILENO, input_.get(), kBufferSize)) < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        wait_ready(STDIN_FILENO, POLLIN);
      } else if (errno != EINTR) {
        break;  // a read error ends the input as its end does
      }
    }
    input_size_ = n > 0 ? static_cast<std::size_t>(n) : 0;
    input_position_ = 0;
    if (n <= 0) {
      input_ended_ = true;
      return std::nullopt;
    }
  }
  return input_[input_position_++];
}

void PosixStreams::write_output(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  if (bytes.size() > kBufferSize - output_size_) {
    flush_output();
    if (bytes.size() > kBufferSize) {
      if (!output_broken_) output_broken_ = !write_all(STDOUT_FILENO, bytes.data(), bytes.size());
      return;
    }
  }
  std::memcpy(output_.get() + output_size_, bytes.data(), bytes.size());
  output_size_ += bytes.size();
}

void PosixStreams::flush_output() {
  // A full disk, a closed descriptor, a reader that went away (SIGPIPE is ignored for the run,
  // so that it shows here as EPIPE): the output is lost from then on, and the next wait for
  // input ends the program.
  if (!output_broken_ && output_size_ > 0) {
    output_broken_ = !write_all(STDOUT_FILENO, output_.get(), output_size_);
  }
  output_size_ = 0;
}

void PosixPlatform::RecordedKeyboard::attach() {
  keyboard_.attach();
  undo_ = state_.record(keyboard_.resume_sequence(), keyboard_.restore_sequence());
}

void PosixPlatform::RecordedKeyboard::wait_presses(std::optional<Ticks> deadline,
                                                   std::vector<KeyPress>& presses) {
  keyboard_.wait_presses(deadline, presses);
}

StandardDescriptors::StandardDescriptors() {
  hold_closed_descriptor(STDIN_FILENO, O_WRONLY);
  hold_closed_descriptor(STDOUT_FILENO, O_RDONLY);
  hold_closed_descriptor(STDERR_FILENO, O_RDONLY);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &saved_sigpipe_);
}

StandardDescriptors::~StandardDescriptors() { sigaction(SIGPIPE, &saved_sigpipe_, nullptr); }

void PosixPlatform::RecordedKeyboard::detach() {
  keyboard_.detach();
  state_.drop(undo_);
  undo_ = -1;
}

PosixPlatform::PosixPlatform()
    : device_(open_terminal()),
      draws_screen_(device_.fd >= 0 && terminal_draws_screens(std::getenv("TERM"))),
      // A terminal that cannot draw the screen is left exactly as it is: the program then
      // runs on its standard streams as when they are redirected.
      state_(draws_screen_ ? device_.fd : -1),
      streams_(draws_screen_ && isatty(STDIN_FILENO) != 0,
               draws_screen_ && isatty(STDOUT_FILENO) != 0, [this] { screen_.flush(); }),
      screen_(terminal_size(draws_screen_ ? device_.fd : -1), locale_glyph_encoding(),
              [this](std::string_view bytes) { draw(bytes); }),
      posix_keyboard_(
          draws_screen_ ? device_.fd : -1, state_.wake_fd(), clock_,
          [this] {
            streams_.flush_output();
            screen_.flush();
          },
          [this] { on_wake(); }, [this] { screen_.bell(); }),
      keyboard_(posix_keyboard_, state_),
      host_{screen_, keyboard_, clock_, streams_, printer_, process_} {
  if (!draws_screen_) return;
  state_.enter_raw_mode();
  state_.change(start_sequence(), leave_sequence());
  draw(scrollback_push(screen_.size()));
}

PosixPlatform::~PosixPlatform() {
  finish();
  if (device_.opened) ::close(device_.fd);
}

void PosixPlatform::finish() {
  if (finished_) return;
  finished_ = true;
  streams_.flush_output();
  screen_.flush();
  state_.restore();
}

void PosixPlatform::draw(std::string_view bytes) {
  if (!draws_screen_) return;
  write_all(device_.fd, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

void PosixPlatform::on_wake() {
  // A new size or a continue after a stop: either way the terminal may show anything now.
  state_.take_events();
  if (!draws_screen_) return;
  screen_.resize(terminal_size(device_.fd));
  screen_.flush();
}

}  // namespace platform
