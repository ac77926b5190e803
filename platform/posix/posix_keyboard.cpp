#include "platform/posix/posix_keyboard.h"

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <string_view>

#include "platform/posix/fd_io.h"

namespace platform {
namespace {

constexpr std::string_view kQuery = "\x1b[?u\x1b[c";  // kitty flags, then primary attributes
constexpr std::string_view kPush = "\x1b[>29u";
static_assert(kKittyFlags == 29, "kPush pushes kKittyFlags");
constexpr std::string_view kPop = "\x1b[<u";

// Inside the last tick before a deadline the wait steps this finely: the clock shows whole
// ticks, so where the deadline falls within the current tick is not known.
constexpr int kLastTickStepMs = 4;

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

PosixKeyboard::PosixKeyboard(TerminalState& terminal, int wake_fd, const Clock& clock,
                             MillisecondClock& time, Hooks hooks, bool ask_terminal)
    : terminal_(terminal),
      tty_fd_(terminal.fd()),
      wake_fd_(wake_fd),
      clock_(clock),
      time_(time),
      hooks_(std::move(hooks)),
      ask_terminal_(ask_terminal),
      decoder_(options_for(tty_fd_)) {}

void PosixKeyboard::attach() {
  if (tty_fd_ < 0 || lost_) return;
  decoder_ = KeyDecoder(options_for(tty_fd_));
  if (!ask_terminal_) return;
  write_all(tty_fd_, kQuery);
  asking_ = true;
  await_replies();
}

void PosixKeyboard::await_replies() {
  // Every terminal answers the attributes query; only one that speaks the kitty protocol
  // answers the flags query, and it answers that first. The wait stays short, so that the
  // title screen is not held up by a terminal that answers late (kitty, started with this
  // program as its command, answers after it); the later waits take such an answer.
  const std::uint64_t end = time_.now_ms() + kQueryTimeoutMs;
  while (asking_ && !lost_) {
    const std::uint64_t now = time_.now_ms();
    if (now >= end) break;
    const int timeout = shorter(static_cast<int>(end - now), decoder_timeout_ms());
    std::array<pollfd, 1> fd = {pollfd{tty_fd_, POLLIN, 0}};
    const int ready = time_.poll(fd, timeout);
    if (ready < 0 && errno != EINTR) break;
    if (ready > 0) read_terminal(queued_);
    decoder_.timeout(time_.now_ms(), events_);
    take_events(queued_);
  }
}

// A flags reply is taken at any time until the attributes reply: the terminal answers the two
// queries in order, so one that comes before it, however late, answers our query and says the
// protocol is spoken. After the attributes reply (or detach()) a flags reply answers nothing
// of ours, and is dropped like any reply.
void PosixKeyboard::on_flags_reply() {
  if (asking_ && push_ < 0) push_ = terminal_.change(kPush, kPop);
}

void PosixKeyboard::detach() {
  asking_ = false;
  terminal_.undo(push_);
  push_ = -1;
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
      sleep_once(timeout);
      continue;
    }

    timeout = shorter(timeout, decoder_timeout_ms());
    if (timeout != 0) call(hooks_.before_block);
    poll_once(timeout, presses);
    if (presses.size() > first || due) return;
  }
}

// No keyboard: the wait is a sleep, still woken by the pipe.
void PosixKeyboard::sleep_once(int timeout_ms) {
  std::array<pollfd, 1> fd = {pollfd{wake_fd_, POLLIN, 0}};
  call(hooks_.before_block);
  const int ready = time_.poll(std::span(fd).first(wake_fd_ >= 0 ? 1 : 0), timeout_ms);
  if (ready > 0 && (fd[0].revents & POLLIN)) woken();
}

// The pipe's owner reads its bytes in on_wake, since they say what happened. Without an
// on_wake they are read here, or every later poll() would return at once.
void PosixKeyboard::woken() {
  if (hooks_.on_wake) {
    hooks_.on_wake();
    return;
  }
  std::array<std::uint8_t, 64> drain{};
  read_some(wake_fd_, drain, false);
}

int PosixKeyboard::decoder_timeout_ms() const {
  const auto deadline = decoder_.deadline();
  if (!deadline) return -1;
  const std::uint64_t now = time_.now_ms();
  return *deadline > now ? static_cast<int>(*deadline - now) : 0;
}

void PosixKeyboard::poll_once(int timeout_ms, std::vector<KeyPress>& presses) {
  std::array<pollfd, 2> fds = {pollfd{tty_fd_, POLLIN, 0}, pollfd{wake_fd_, POLLIN, 0}};
  const std::size_t count = wake_fd_ >= 0 ? 2 : 1;
  const int ready = time_.poll(std::span(fds).first(count), timeout_ms);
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
  decoder_.timeout(time_.now_ms(), events_);
  take_events(presses);
}

void PosixKeyboard::read_terminal(std::vector<KeyPress>& presses) {
  std::array<std::uint8_t, 512> buffer{};
  const ssize_t n = read_some(tty_fd_, buffer, false);
  if (n > 0) {
    decoder_.feed(std::span(buffer).first(static_cast<std::size_t>(n)), time_.now_ms(), events_);
  } else if (n == 0 || errno != EAGAIN) {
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
        call(hooks_.beep);
        break;
      case DecodedEvent::Kind::kKittyFlagsReply:
        on_flags_reply();
        break;
      case DecodedEvent::Kind::kDeviceAttributesReply:
        asking_ = false;
        break;
    }
  }
  events_.clear();
}

}  // namespace platform
