#include "platform/posix/posix_keyboard.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>

namespace platform {
namespace {

constexpr std::string_view kQuery = "\x1b[?u\x1b[c";  // kitty flags, then primary attributes
constexpr std::string_view kPush = "\x1b[>29u";
static_assert(kKittyFlags == 29, "kPush pushes kKittyFlags");
constexpr std::string_view kPop = "\x1b[<u";

// Inside the last tick before a deadline the wait steps this finely: the clock shows whole
// ticks, so where the deadline falls within the current tick is not known.
constexpr int kLastTickStepMs = 4;

std::uint64_t monotonic_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
         static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
}

// Milliseconds to wait for a deadline `ticks` ahead, never past it.
int wait_ms_for_ticks(Ticks ticks) {
  if (ticks <= 1) return kLastTickStepMs;
  const Ticks whole = std::min<Ticks>(ticks - 1, 1u << 24);  // the rest of this tick is unknown
  const auto ms = ms_of_ticks(whole);
  return static_cast<int>(std::min<std::uint64_t>(ms, INT_MAX));
}

int shorter(int a, int b) {
  if (a < 0) return b;
  if (b < 0) return a;
  return std::min(a, b);
}

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a terminal that is gone takes no more
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void call(const std::function<void()>& hook) {
  if (hook) hook();
}

DecoderOptions options_for(int tty_fd) {
  DecoderOptions options;
  termios settings{};
  if (tty_fd >= 0 && tcgetattr(tty_fd, &settings) == 0 && settings.c_cc[VERASE] == 0x08) {
    options.erase = 0x08;
  }
  return options;
}

}  // namespace

PosixKeyboard::PosixKeyboard(int tty_fd, int wake_fd, const Clock& clock,
                             std::function<void()> before_block, std::function<void()> on_wake,
                             std::function<void()> beep)
    : tty_fd_(tty_fd),
      wake_fd_(wake_fd),
      clock_(clock),
      before_block_(std::move(before_block)),
      on_wake_(std::move(on_wake)),
      beep_(std::move(beep)),
      decoder_(options_for(tty_fd)) {}

std::string_view PosixKeyboard::restore_sequence() const {
  return pushed_.load() ? kPop : std::string_view();
}

std::string_view PosixKeyboard::resume_sequence() const {
  return pushed_.load() ? kPush : std::string_view();
}

void PosixKeyboard::attach() {
  if (tty_fd_ < 0 || lost_) return;
  decoder_ = KeyDecoder(options_for(tty_fd_));
  flags_reply_ = false;
  attributes_reply_ = false;
  write_all(tty_fd_, kQuery);
  // Every terminal answers the attributes query; only one that speaks the kitty protocol
  // answers the flags query, and it answers that first.
  const std::uint64_t end = monotonic_ms() + kQueryTimeoutMs;
  while (!attributes_reply_ && !lost_) {
    const std::uint64_t now = monotonic_ms();
    if (now >= end) break;
    const int timeout = shorter(static_cast<int>(end - now), decoder_timeout_ms());
    pollfd fd{tty_fd_, POLLIN, 0};
    const int ready = ::poll(&fd, 1, timeout);
    if (ready < 0 && errno != EINTR) break;
    if (ready > 0) read_terminal(queued_);
    decoder_.timeout(monotonic_ms(), events_);
    take_events(queued_);
  }
  if (flags_reply_ && attributes_reply_) {
    write_all(tty_fd_, kPush);
    pushed_.store(true);
  }
}

void PosixKeyboard::detach() {
  if (!pushed_.load()) return;
  pushed_.store(false);
  write_all(tty_fd_, kPop);
}

void PosixKeyboard::wait_presses(std::optional<Ticks> deadline, std::vector<KeyPress>& presses) {
  const std::size_t first = presses.size();
  presses.insert(presses.end(), queued_.begin(), queued_.end());
  queued_.clear();
  if (presses.size() > first) return;

  for (;;) {
    const Ticks now = clock_.now();
    const bool due = deadline && now >= *deadline;
    int timeout = due ? 0 : deadline ? wait_ms_for_ticks(*deadline - now) : -1;

    if (tty_fd_ < 0 || lost_) {
      if (!deadline) throw KeyboardLost();
      if (due) return;
      // No keyboard: the wait is a sleep, still woken by the pipe.
      pollfd fd{wake_fd_, POLLIN, 0};
      call(before_block_);
      const int ready = ::poll(&fd, wake_fd_ >= 0 ? 1 : 0, timeout);
      if (ready > 0 && (fd.revents & POLLIN)) woken();
      continue;
    }

    timeout = shorter(timeout, decoder_timeout_ms());
    if (timeout != 0) call(before_block_);
    poll_once(timeout, presses);
    if (presses.size() > first || due) return;
  }
}

// The pipe's owner reads its bytes in on_wake, since they say what happened. Without an
// on_wake they are read here, or every later poll() would return at once.
void PosixKeyboard::woken() {
  if (on_wake_) {
    on_wake_();
    return;
  }
  std::array<char, 64> drain{};
  (void)!::read(wake_fd_, drain.data(), drain.size());
}

int PosixKeyboard::decoder_timeout_ms() const {
  const auto deadline = decoder_.deadline();
  if (!deadline) return -1;
  const std::uint64_t now = monotonic_ms();
  return *deadline > now ? static_cast<int>(*deadline - now) : 0;
}

void PosixKeyboard::poll_once(int timeout_ms, std::vector<KeyPress>& presses) {
  std::array<pollfd, 2> fds = {pollfd{tty_fd_, POLLIN, 0}, pollfd{wake_fd_, POLLIN, 0}};
  const nfds_t count = wake_fd_ >= 0 ? 2 : 1;
  const int ready = ::poll(fds.data(), count, timeout_ms);
  if (ready < 0) {
    if (errno != EINTR) lost_ = true;
    return;  // a signal: the caller looks at the clock again
  }
  if (ready > 0 && count == 2 && (fds[1].revents & POLLIN)) woken();
  if (fds[0].revents & POLLIN) {
    read_terminal(presses);
  } else if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
    lost_ = true;
  }
  decoder_.timeout(monotonic_ms(), events_);
  take_events(presses);
}

void PosixKeyboard::read_terminal(std::vector<KeyPress>& presses) {
  std::array<std::uint8_t, 512> buffer{};
  const ssize_t n = ::read(tty_fd_, buffer.data(), buffer.size());
  if (n > 0) {
    decoder_.feed(std::span(buffer.data(), static_cast<std::size_t>(n)), monotonic_ms(), events_);
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    lost_ = true;  // hung up (EIO after the other side closed)
  }
  take_events(presses);
}

void PosixKeyboard::take_events(std::vector<KeyPress>& presses) {
  for (const DecodedEvent& event : events_) {
    switch (event.kind) {
      case DecodedEvent::Kind::kKey:
        presses.push_back(event.press);
        break;
      case DecodedEvent::Kind::kUnmappable:
        call(beep_);
        break;
      case DecodedEvent::Kind::kKittyFlagsReply:
        if (!attributes_reply_) flags_reply_ = true;
        break;
      case DecodedEvent::Kind::kDeviceAttributesReply:
        attributes_reply_ = true;
        break;
    }
  }
  events_.clear();
}

}  // namespace platform
