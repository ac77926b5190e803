#include "platform/posix/posix_keyboard.h"

#include <fcntl.h>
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

// The kitty flags, the cursor's shape (DECRQSS for DECSCUSR), then the primary attributes,
// which every terminal answers, last.
constexpr std::string_view kQuery = "\x1b[?u\x1bP$q q\x1b\\\x1b[c";
// A run whose keys come from elsewhere pushes no flags: it asks for the cursor's shape, which
// its prompts still change, and the attributes.
constexpr std::string_view kBatchQuery = kQuery.substr(4);
static_assert(kBatchQuery == "\x1bP$q q\x1b\\\x1b[c");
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

// How often a wait continued in the background looks whether `fg` has given the terminal back.
constexpr int kForegroundLookMs = 100;

int shorter(int a, int b) {
  if (a < 0) return b;
  if (b < 0) return a;
  return std::min(a, b);
}

void call(const std::function<void()>& hook) {
  if (hook) hook();
}

// A descriptor of its own on the terminal `tty_fd`, so that it can be non-blocking without
// changing the one the shell shares.
int open_reader(int tty_fd) { return reopen_terminal(tty_fd, O_RDONLY | O_NONBLOCK); }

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
                             MillisecondClock& time, Hooks hooks, bool screen_shown)
    : terminal_(terminal),
      tty_fd_(terminal.fd()),
      reader_(open_reader(tty_fd_)),
      wake_fd_(wake_fd),
      clock_(clock),
      time_(time),
      hooks_(std::move(hooks)),
      screen_shown_(screen_shown),
      decoder_(options_for(tty_fd_)) {}

PosixKeyboard::~PosixKeyboard() {
  if (reader_ >= 0) ::close(reader_);
}

void PosixKeyboard::attach() {
  if (tty_fd_ < 0 || lost_) return;
  decoder_ = KeyDecoder(options_for(tty_fd_));
  if (!screen_shown_) return;
  // Through the terminal state, as a frame is: a terminal that does not read keeps no signal
  // waiting.
  terminal_.draw(terminal_.signal_keys() ? kBatchQuery : kQuery);
  asking_ = true;
  answers_due_at_ = time_.now_ms() + kAnswersDueMs;
  terminal_.note_asked();
}

void PosixKeyboard::collect_answers() {
  // Every terminal answers the attributes query, last: once it has, nothing more is due. One
  // that never answers is waited for until kAnswersDueMs after the question, at the end only:
  // a run that lasts longer waits for nothing.
  const std::uint64_t end = answers_due_at_;
  std::vector<KeyPress> dropped;
  while (asking_ && !lost_ && terminal_.answers_due()) {
    const std::uint64_t now = time_.now_ms();
    if (now >= end) break;
    const int timeout = shorter(static_cast<int>(end - now), decoder_timeout_ms());
    std::array<pollfd, 1> fd = {pollfd{read_fd(), POLLIN, 0}};
    const int ready = time_.poll(fd, timeout);
    if (ready < 0 && errno != EINTR) break;
    if (ready > 0) read_terminal(dropped);
    decoder_.timeout(time_.now_ms(), events_);
    take_events(dropped);
  }
}

// A flags reply is taken at any time until the attributes reply: the terminal answers the two
// queries in order, so one that comes before it, however late, answers our query and says the
// protocol is spoken. After the attributes reply (or detach()) a flags reply answers nothing
// of ours, and is dropped like any reply.
// Not where the terminal's signal keys keep their meaning: pushed, the flags would send Ctrl+C
// as a sequence instead of the interrupt.
void PosixKeyboard::on_flags_reply() {
  if (asking_ && !ending_ && push_ < 0 && !terminal_.signal_keys()) {
    push_ = terminal_.change(kPush, kPop);
  }
}

void PosixKeyboard::detach() {
  // A flags reply taken now would push the flags only to pop them again.
  ending_ = true;
  terminal_.end_soon();
  collect_answers();
  if (asking_) terminal_.note_answers_given_up();
  asking_ = false;
  terminal_.undo(push_);
  push_ = -1;
}

void PosixKeyboard::wait_presses(std::optional<Ticks> deadline, std::vector<KeyPress>& presses) {
  const std::size_t first = presses.size();
  beeped_ = false;
  for (;;) {
    const Ticks now = clock_.now();
    const bool due = deadline && now >= *deadline;
    int timeout = due ? 0 : deadline ? wait_ms_for_ticks(*deadline - now) : -1;

    // A run that draws nothing, continued in the background (`bg`), leaves the terminal to the
    // shell: its waits run on the clock, as without a terminal, looking every
    // kForegroundLookMs for `fg`, which gives it back without a signal.
    const bool away = !screen_shown_ && in_background();
    if (tty_fd_ < 0 || lost_ || away) {
      if (!deadline && !away) throw KeyboardLost();
      if (due) return;
      sleep_once(away ? shorter(timeout, kForegroundLookMs) : timeout);
      continue;
    }
    terminal_.take_back_in_foreground();

    timeout = shorter(timeout, decoder_timeout_ms());
    poll_once(timeout, presses);
    if (presses.size() > first || due || beeped_) return;
  }
}

// No keyboard: the wait is a sleep, still woken by the pipe.
void PosixKeyboard::sleep_once(int timeout_ms) {
  std::array<pollfd, 1> fd = {pollfd{wake_fd_, POLLIN, 0}};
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
  std::array<pollfd, 2> fds = {pollfd{read_fd(), POLLIN, 0}, pollfd{wake_fd_, POLLIN, 0}};
  const std::size_t count = wake_fd_ >= 0 ? 2 : 1;
  const int ready = time_.poll(std::span(fds).first(count), timeout_ms);
  if (ready < 0) {
    if (errno != EINTR) {
      lost_ = true;
    } else if (screen_shown_) {
      stop_if_in_background(presses);
    }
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
  const ssize_t n = read_some(read_fd(), buffer, false);
  if (n > 0) {
    // Keys typed before raw mode went through the terminal's line settings, which turned Enter
    // (13) into a line feed: those bytes are told apart by their count, taken as raw mode was
    // set, and their line feeds are Enter again. A line feed typed later is Ctrl+Enter.
    if (!typed_ahead_taken_) {
      typed_ahead_taken_ = true;
      typed_ahead_ = terminal_.take_typed_ahead();
    }
    const std::size_t cooked = std::min(typed_ahead_, static_cast<std::size_t>(n));
    for (std::uint8_t& byte : std::span(buffer).first(cooked)) {
      if (byte == '\n') byte = '\r';
    }
    typed_ahead_ -= cooked;
    decoder_.feed(std::span(buffer).first(static_cast<std::size_t>(n)), time_.now_ms(), events_);
  } else if (n == 0 || errno != EAGAIN) {
    lost_ = true;  // hung up (EIO after the other side closed)
  }
  take_events(presses);
}

// Continued in the background (`bg`), the program can neither draw nor take keys, and a shell
// gives a job that is running the terminal back (`fg`) without a word. So it stops as any
// reader of the terminal does there: job control stops the read before it takes a byte, and
// `fg` then continues the stopped job, which makes everything again and repaints. A read
// that finds the terminal ours again takes what is there.
void PosixKeyboard::stop_if_in_background(std::vector<KeyPress>& presses) {
  const pid_t foreground = tcgetpgrp(tty_fd_);
  if (foreground > 0 && foreground != getpgrp()) read_terminal(presses);
}

bool PosixKeyboard::in_background() const {
  const pid_t foreground = tcgetpgrp(tty_fd_);
  return foreground > 0 && foreground != getpgrp();
}

void PosixKeyboard::take_events(std::vector<KeyPress>& presses) {
  for (const DecodedEvent& event : events_) {
    switch (event.kind) {
      case DecodedEvent::Kind::kKey:
        presses.push_back(event.press);
        break;
      case DecodedEvent::Kind::kUnmappable:
        call(hooks_.beep);
        beeped_ = true;
        break;
      case DecodedEvent::Kind::kKittyFlagsReply:
        on_flags_reply();
        break;
      case DecodedEvent::Kind::kDeviceAttributesReply:
        asking_ = false;
        terminal_.note_answers();
        break;
      case DecodedEvent::Kind::kCursorShapeReply:
        if (asking_ && event.value != DecodedEvent::kShapeNotKnown && hooks_.cursor_shape) {
          hooks_.cursor_shape(event.value);
        }
        break;
    }
  }
  events_.clear();
}

}  // namespace platform
