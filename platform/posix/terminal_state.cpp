#include "platform/posix/terminal_state.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <optional>
#include <stdexcept>

#include "platform/posix/fd_io.h"

namespace platform {
namespace {

// The one TerminalState the handlers act on.
std::atomic<TerminalState*> active{nullptr};

// Signals whose default action ends the process. Handled only where their action is still
// the default: a signal the parent ignores (nohup's SIGHUP) stays ignored.
constexpr int kEndingSignals[] = {SIGTERM, SIGHUP,  SIGINT,    SIGQUIT, SIGPIPE, SIGALRM,
                                  SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ};
// Faults. Always handled; a handler that was there before (a sanitizer's) gets the signal
// once the terminal is restored. Never held: a fault while held would end the process at once.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

// Stops. SIGTTIN and SIGTTOU also come from the kernel, when a job in the background reads
// from the terminal or changes it; the handler then finds the terminal given back already.
constexpr int kStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};
// What the terminal's keys can send once its settings are back.
constexpr int kKeySignals[] = {SIGINT, SIGQUIT, SIGTSTP};

// The status query written behind the undoing bytes at the end, and its answer.
constexpr std::string_view kStatusQuery = "\x1b[5n";
constexpr std::string_view kStatusAnswer = "\x1b[0n";

// Room for the handlers, the restore and whatever a sanitizer's handler does after them.
constexpr std::size_t kAlternateStackSize = 64 * 1024;
// The alternate stack of the one TerminalState alive at a time.
alignas(64) unsigned char reserved_alternate_stack[kAlternateStackSize];
// Set once a handler may still run on it after its state is gone: later states map their own.
bool reserved_alternate_stack_left = false;

struct SavedAction {
  bool installed = false;
  struct sigaction previous {};
};
SavedAction saved_actions[NSIG];
std::terminate_handler previous_terminate = nullptr;

void set_action(int signal, void (*handler)(int), const sigset_t& mask,
                int flags = SA_RESTART | SA_ONSTACK) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_mask = mask;
  action.sa_flags = flags;
  SavedAction& saved = saved_actions[signal];
  struct sigaction previous {};
  if (sigaction(signal, &action, &previous) == 0 && !saved.installed) {
    saved.previous = previous;
    saved.installed = true;
  }
}

bool is_default(const struct sigaction& action) {
  return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_DFL;
}

// set_action() where the action in place is the default one; any other is put back at once, in
// a second call that only such a signal costs. Called with the signal held, so that one sent
// meanwhile meets the action it was sent to.
void set_action_over_default(int signal, void (*handler)(int), const sigset_t& mask,
                             int flags = SA_RESTART | SA_ONSTACK) {
  set_action(signal, handler, mask, flags);
  SavedAction& saved = saved_actions[signal];
  if (saved.installed && !is_default(saved.previous)) {
    sigaction(signal, &saved.previous, nullptr);
    saved.installed = false;
  }
}

// Ends the process the way `signal` would have without our handler.
void reraise(int signal) {
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  const SavedAction& saved = saved_actions[signal];
  sigaction(signal, saved.installed ? &saved.previous : &fallback, nullptr);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signal);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  raise(signal);
}

void set_mode(int fd, const termios& mode) {
  retry_interrupted([&] { return tcsetattr(fd, TCSANOW, &mode); });
}

// The terminal of `fd` opened again, write-only and non-blocking; -1 where it cannot be.
int open_writer(int fd) { return reopen_terminal(fd, O_WRONLY | O_NONBLOCK); }

// Whether a signal key typed with `mode` makes the kernel throw away the output not yet read.
bool flushes_on_signal_keys(const termios& mode) {
  return (mode.c_lflag & ISIG) != 0 && (mode.c_lflag & NOFLSH) == 0;
}

bool pending(int signal) {
  sigset_t set;
  sigemptyset(&set);
  return sigpending(&set) == 0 && sigismember(&set, signal) == 1;
}

void ignore(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

}  // namespace

termios raw_mode(const termios& found, bool signal_keys) {
  termios raw = found;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN | (signal_keys ? 0 : ISIG));
  // A signal key then throws nothing away: the run's output up to it still arrives.
  if (signal_keys) raw.c_lflag |= NOFLSH;
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

TerminalState::HeldSignals::HeldSignals(const sigset_t& signals) {
  sigprocmask(SIG_BLOCK, &signals, &previous_);
}

TerminalState::HeldSignals::~HeldSignals() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

TerminalState::TerminalState(int fd, int screen_fd, bool signal_keys)
    : fd_(fd), signal_keys_(signal_keys) {
  // The handlers find the one state through `active`. A second one would take over the
  // handlers of the first and chain the terminate hook to itself, so it is refused before it
  // touches anything.
  TerminalState* none = nullptr;
  if (!active.compare_exchange_strong(none, this)) {
    throw std::logic_error("a second TerminalState while one is alive: the terminal has one owner");
  }
  if (fd_ >= 0) have_settings_ = tcgetattr(fd_, &found_) == 0;
  raw_ = raw_mode(found_, signal_keys_);
  // Without a descriptor of our own (the terminal's name cannot be opened: another user's
  // terminal, a namespace without its node), every write goes to the shared one, which blocks,
  // each bounded by a timer so that none keeps the signals waiting.
  const int screen = fd_ >= 0 && screen_fd >= 0 ? screen_fd : fd_;
  out_fd_ = open_writer(screen);
  own_out_ = out_fd_ >= 0;
  if (!own_out_) {
    out_fd_ = screen;
    bounded_ = screen >= 0 && enable_bounded_writes();
  }
  int ends[2];
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
    wake_read_ = ends[0];
    wake_write_ = ends[1];
  }
  sigemptyset(&held_);
  for (int signal : kEndingSignals) sigaddset(&held_, signal);
  sigaddset(&held_, SIGTSTP);
  sigaddset(&held_, SIGCONT);
  // SIGTTIN and SIGTTOU are held only while a handler runs: in the main flow the kernel sends
  // them to a job in the background that reads or writes, and holding them would let it.
  handler_mask_ = held_;
  sigaddset(&handler_mask_, SIGTTIN);
  sigaddset(&handler_mask_, SIGTTOU);
  use_alternate_stack();
  install_handlers();
}

TerminalState::~TerminalState() {
  restore();
  remove_handlers();
  active.store(nullptr);
  leave_alternate_stack();
  if (wake_read_ >= 0) ::close(wake_read_);
  if (wake_write_ >= 0) ::close(wake_write_);
  if (own_out_) ::close(out_fd_);
}

int TerminalState::publish(std::size_t index) {
  Change& entry = changes_[index];
  entry.shown.store(false, std::memory_order_relaxed);
  entry.active.store(true, std::memory_order_relaxed);
  // The handlers read the entry once they see the count: everything written above goes first.
  change_count_.store(index + 1, std::memory_order_release);
  if (applied_.load(std::memory_order_acquire)) {
    if (entry.termios_change) {
      set_mode(fd_, raw_);
      entry.shown.store(true, std::memory_order_release);
    } else if (entry.bytes_size == 0) {
      // Made already (by a frame): only its undo is to be written.
      entry.shown.store(true, std::memory_order_release);
    } else {
      start_sending({entry.bytes.data(), entry.bytes_size}, static_cast<int>(index), true);
    }
  }
  return static_cast<int>(index);
}

void TerminalState::keep_signal_keys() {
  signal_keys_ = true;
  raw_ = raw_mode(found_, true);
  // The interrupt ends a write or a wait that is under way (no SA_RESTART), so that the run
  // sees it at once wherever it waits.
  const HeldSignals held(handler_mask_);
  if (saved_actions[SIGINT].installed) {
    set_action(SIGINT, on_ending_signal, handler_mask_, SA_ONSTACK);
  }
}

void TerminalState::enter_raw_mode() {
  // A run started in the background is stopped by job control at its first change of the
  // terminal. That stop comes here, with the settings it found, before the ending signals are
  // held: held, they would keep `kill %1` from ending it while it waits for `fg`.
  if (have_settings_ && tcgetpgrp(fd_) != getpgrp()) set_mode(fd_, found_);
  const HeldSignals held(held_);
  const std::size_t index = change_count_.load(std::memory_order_relaxed);
  if (!have_settings_ || index == kMaxChanges) return;
  changes_[index].termios_change = true;
  publish(index);
  // What was typed before is in the queue already, through the terminal's line settings: an
  // Enter among it is a line feed there where ICRNL was on. Counted in raw mode, where the
  // count includes a line not ended yet.
  int queued = 0;
  if ((found_.c_iflag & ICRNL) != 0 && (found_.c_iflag & INLCR) == 0 &&
      ioctl(fd_, FIONREAD, &queued) == 0 && queued > 0) {
    typed_ahead_ = static_cast<std::size_t>(queued);
  }
}

int TerminalState::change(std::string_view bytes, std::string_view undo) {
  int id = -1;
  {
    const HeldSignals held(held_);
    const std::size_t index = change_count_.load(std::memory_order_relaxed);
    if (fd_ < 0 || index == kMaxChanges || bytes.size() > kMaxBytes || undo.size() > kMaxBytes) {
      return -1;
    }
    Change& entry = changes_[index];
    entry.termios_change = false;
    entry.bytes_size = bytes.copy(entry.bytes.data(), bytes.size());
    entry.undo_size = undo.copy(entry.undo.data(), undo.size());
    id = publish(index);
  }
  send_pending();
  return id;
}

void TerminalState::undo(int id) {
  if (id < 0) return;
  {
    const HeldSignals held(held_);
    const std::size_t count = change_count_.load(std::memory_order_relaxed);
    if (id < 0 || static_cast<std::size_t>(id) >= count) return;
    Change& entry = changes_[static_cast<std::size_t>(id)];
    if (!entry.active.exchange(false, std::memory_order_acq_rel)) return;
    if (entry.shown.load(std::memory_order_acquire)) {
      if (entry.termios_change) {
        set_mode(fd_, found_);
        entry.shown.store(false, std::memory_order_release);
      } else {
        start_sending({entry.undo.data(), entry.undo_size}, id, false);
      }
    }
    // The latest change gives its room back, so that changes made and ended again do not fill
    // the table.
    if (static_cast<std::size_t>(id) + 1 == count) {
      change_count_.store(count - 1, std::memory_order_release);
    }
  }
  send_pending();
}

void TerminalState::draw(std::string_view frame) {
  if (fd_ < 0) return;
  {
    const HeldSignals held(held_);
    start_sending(frame, -1, false);
  }
  send_pending();
}

void TerminalState::start_sending(std::string_view bytes, int change, bool making) {
  pending_.data.store(bytes.data(), std::memory_order_relaxed);
  pending_.done.store(0, std::memory_order_relaxed);
  pending_.change.store(change, std::memory_order_relaxed);
  pending_.making.store(making, std::memory_order_relaxed);
  pending_.size.store(bytes.size(), std::memory_order_release);
}

// Marks `done` bytes of the pending write as written; a change written whole is in place (or
// gone) on the terminal.
void TerminalState::sent(std::size_t done) {
  pending_.done.store(done, std::memory_order_release);
  if (done < pending_.size.load(std::memory_order_relaxed)) return;
  const int change = pending_.change.exchange(-1, std::memory_order_acq_rel);
  if (change >= 0) {
    changes_[static_cast<std::size_t>(change)].shown.store(
        pending_.making.load(std::memory_order_relaxed), std::memory_order_release);
  }
}

void TerminalState::send_pending() {
  for (;;) {
    {
      // Held for one write that never blocks (or, on the shared descriptor, not for longer
      // than kHeldWriteMs), so that the count of bytes written is exact whenever a handler
      // looks at it.
      const HeldSignals held(held_);
      const std::size_t size = pending_.size.load(std::memory_order_acquire);
      const std::size_t done = pending_.done.load(std::memory_order_acquire);
      if (done >= size) {
        pending_.size.store(0, std::memory_order_release);
        return;
      }
      const char* data = pending_.data.load(std::memory_order_relaxed);
      const auto rest = std::span(reinterpret_cast<const std::uint8_t*>(data) + done, size - done);
      const ssize_t n =
          own_out_ ? write_once(out_fd_, rest) : write_within(out_fd_, rest, kHeldWriteMs);
      if (n > 0) {
        sent(done + static_cast<std::size_t>(n));
        continue;
      }
      if (n == 0 || !would_block(errno)) {
        // The terminal is gone (EIO after a hang-up): the rest is lost.
        lost_ = true;
        pending_.change.store(-1, std::memory_order_relaxed);
        pending_.size.store(0, std::memory_order_release);
        return;
      }
      // An interrupt ends the run: from now on the terminal gets what it takes within the
      // bound of an ending run, and no more.
      if (interrupted_.load(std::memory_order_acquire)) end_soon();
      std::optional<timespec> timeout;
      if (give_up_at_ != 0) {
        const std::int64_t left = give_up_at_ - steady_ms();
        if (left <= 0) {
          // Given up: the way out tries the undoing bytes again, within its own bound.
          pending_.change.store(-1, std::memory_order_relaxed);
          pending_.size.store(0, std::memory_order_release);
          return;
        }
        timeout =
            timespec{static_cast<time_t>(left / 1000), static_cast<long>(left % 1000) * 1'000'000};
      }
      // The terminal takes nothing now: wait for room with the signals open, opened in the same
      // call, so that an interrupt that comes before the wait still ends it.
      pollfd ready{out_fd_, POLLOUT, 0};
      ::ppoll(&ready, 1, timeout ? &*timeout : nullptr, &held.previous());
    }
  }
}

void TerminalState::end_soon() {
  if (give_up_at_ == 0) give_up_at_ = steady_ms() + kGiveBackMs;
}

void TerminalState::finish_pending(std::int64_t deadline) {
  const std::size_t size = pending_.size.load(std::memory_order_acquire);
  const std::size_t done = pending_.done.load(std::memory_order_acquire);
  if (done >= size) return;
  const char* data = pending_.data.load(std::memory_order_relaxed);
  const std::size_t more = write_until(
      out_fd_, std::span(reinterpret_cast<const std::uint8_t*>(data) + done, size - done),
      deadline);
  if (done + more == size) {
    sent(size);
  } else {
    // Given up: the main flow drops the rest, which a repaint after the continue replaces.
    pending_.change.store(-1, std::memory_order_relaxed);
  }
  pending_.size.store(0, std::memory_order_release);
}

void TerminalState::make(std::size_t index, std::int64_t deadline) {
  Change& change = changes_[index];
  if (change.termios_change) {
    set_mode(fd_, raw_);
    change.shown.store(true, std::memory_order_release);
  } else if (!change.shown.load(std::memory_order_acquire)) {
    const std::string_view bytes(change.bytes.data(), change.bytes_size);
    if (bytes.empty() || write_until(out_fd_, bytes, deadline) == bytes.size()) {
      change.shown.store(true, std::memory_order_release);
    }
  }
}

bool TerminalState::unmake(std::size_t index, std::int64_t deadline) {
  Change& change = changes_[index];
  if (!change.shown.load(std::memory_order_acquire)) return true;
  const std::string_view bytes(change.undo.data(), change.undo_size);
  if (write_until(out_fd_, bytes, deadline) != bytes.size()) return false;
  change.shown.store(false, std::memory_order_release);
  return true;
}

bool TerminalState::raw_in_place() const {
  for (std::size_t i = change_count_.load(std::memory_order_acquire); i-- > 0;) {
    const Change& change = changes_[i];
    if (change.termios_change && change.shown.load(std::memory_order_acquire)) return true;
  }
  return false;
}

bool TerminalState::unmake_settings() {
  bool raw = false;
  for (std::size_t i = change_count_.load(std::memory_order_acquire); i-- > 0;) {
    Change& change = changes_[i];
    if (change.termios_change && change.shown.exchange(false, std::memory_order_acq_rel)) {
      set_mode(fd_, found_);
      raw = true;
    }
  }
  return raw;
}

bool TerminalState::unmake_bytes(std::int64_t deadline) {
  bool all = true;
  for (std::size_t i = change_count_.load(std::memory_order_acquire); i-- > 0;) {
    if (!changes_[i].termios_change) all &= unmake(i, deadline);
  }
  return all;
}

void TerminalState::redo_all(std::int64_t deadline) {
  const std::size_t count = change_count_.load(std::memory_order_acquire);
  for (std::size_t i = 0; i < count; ++i) {
    if (changes_[i].active.load(std::memory_order_acquire)) make(i, deadline);
  }
}

void TerminalState::restore() {
  // Held, so that a signal cannot find the terminal half restored and end the process there;
  // SIGTTOU and SIGTTIN too, so that a run that ends in the background (the other members of
  // its job gone, and the terminal the shell's again) puts the settings back and goes, rather
  // than stop on its way out. Restored once for good: a later call has nothing to hold them for.
  if (restored_.load(std::memory_order_acquire)) return;
  const HeldSignals held(handler_mask_);
  if (restored_.exchange(true, std::memory_order_acq_rel)) return;
  if (!applied_.exchange(false, std::memory_order_acq_rel)) return;
  std::int64_t deadline = steady_ms() + kGiveBackMs;
  // An interrupted run has waited for the terminal since the interrupt already: the undoing
  // bytes get what is left of that bound, and a moment more.
  if (interrupted_.load(std::memory_order_acquire) && give_up_at_ != 0) {
    deadline = std::max(give_up_at_, steady_ms() + kLastBytesMs);
  }
  finish_pending(deadline);
  // Only settings that give the keys their signals back need the terminal to have read first.
  if (unmake_bytes(deadline) && answers_ && raw_in_place() && !flushes_on_signal_keys(raw_) &&
      flushes_on_signal_keys(found_)) {
    settle(steady_ms() + kSettleMs);
  } else if (raw_in_place()) {
    take_due_answers(steady_ms() + kDueAnswersMs);
  }
  if (unmake_settings()) {
    // A signal key typed from here on, or held since the settings went back, would end the
    // process by its signal, which has finished its run and is on its way out. They stay
    // ignored once the handlers are gone, which therefore put nothing back for them.
    for (int signal : kKeySignals) {
      ignore(signal);
      saved_actions[signal].installed = false;
    }
  }
}

void TerminalState::note_answers() {
  answers_ = true;
  if (answers_due_.exchange(false, std::memory_order_acq_rel)) {
    answers_per_query_ = 1;
  } else if (answers_per_query_ == 1) {
    answers_per_query_ = 2;
  }
}

namespace {

// Reads what `fd` has until `found` says the answer looked for is complete, or `deadline`.
template <typename Matcher>
void read_until_answer(int fd, std::int64_t deadline, Matcher found) {
  for (std::int64_t left = deadline - steady_ms(); left > 0; left = deadline - steady_ms()) {
    pollfd ready{fd, POLLIN, 0};
    const int n = ::poll(&ready, 1, static_cast<int>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || (ready.revents & POLLIN) == 0) return;
    std::array<char, 256> buffer{};
    const ssize_t got = retry_interrupted([&] { return ::read(fd, buffer.data(), buffer.size()); });
    if (got <= 0) return;
    for (const char c : std::span(buffer).first(static_cast<std::size_t>(got))) {
      if (found(c)) return;
    }
  }
}

}  // namespace

void TerminalState::settle(std::int64_t deadline) {
  // With its signals on, a signal key typed at the terminal makes the kernel throw away the
  // output not yet read, and on a pseudo-terminal tcdrain() cannot tell what is: that is the
  // other side's. The terminal answers the query once it has read everything before it. Keys
  // typed meanwhile are read and dropped with the answers to earlier queries.
  if (write_until(out_fd_, kStatusQuery, deadline) != kStatusQuery.size()) return;
  std::size_t matched = 0;
  int answers = 0;
  const int expected = std::max(answers_per_query_, 1);
  read_until_answer(fd_, deadline, [&](char c) {
    matched = c == kStatusAnswer[matched] ? matched + 1 : c == kStatusAnswer[0] ? 1 : 0;
    if (matched < kStatusAnswer.size()) return false;
    matched = 0;
    return ++answers == expected;
  });
}

void TerminalState::take_due_answers(std::int64_t deadline) {
  if (!answers_due_.exchange(false, std::memory_order_acq_rel)) return;
  // ESC [ ? then parameters and c: the attributes' answer, the last of the answers.
  int state = 0;
  read_until_answer(fd_, deadline, [&](char c) {
    if (c == '\x1b') {
      state = 1;
    } else if (state == 1) {
      state = c == '[' ? 2 : 0;
    } else if (state == 2) {
      state = c == '?' ? 3 : 0;
    } else if (state == 3) {
      if (c == 'c') return true;
      if ((c < '0' || c > '9') && c != ';') state = 0;
    }
    return false;
  });
}

void TerminalState::give_back() {
  // The frame in progress and the undoing bytes go first, for at most kGiveBackMs, and the
  // settings after them, so that the kernel neither echoes keys typed meanwhile into the middle
  // of the frame nor throws the bytes away for a signal key. Only where a write could block
  // for good (no descriptor of our own, and no timer to bound the writes) do the settings,
  // which need no write, go first.
  if (!own_out_ && !bounded_) unmake_settings();
  const std::int64_t start = steady_ms();
  const std::int64_t deadline = start + kGiveBackMs;
  finish_pending(deadline);
  unmake_bytes(deadline);
  // Read in raw mode, where an answer is readable without a line end.
  if (raw_in_place()) take_due_answers(start + kDueAnswersMs);
  unmake_settings();
}

void TerminalState::take_back_in_foreground() {
  if (applied_.load(std::memory_order_acquire)) return;
  const HeldSignals held(held_);
  take_back();
}

void TerminalState::take_back() {
  // In the background the terminal is not ours to change; the shell continues us again in
  // the foreground with `fg`. A terminal that is not the process's controlling one (a run
  // under setsid on its caller's terminal) has no foreground to ask: no job control stops
  // the run, so it is taken back as after any stop the kernel drops.
  if (restored_.load(std::memory_order_acquire) || fd_ < 0) return;
  if (const pid_t foreground = tcgetpgrp(fd_); foreground != -1 && foreground != getpgrp()) {
    return;
  }
  // After our own stop everything is made again. After a stop we did not see (SIGSTOP) the
  // changes are still in place but for the modes, which a shell may have reset: those are
  // set again, and the rest is left as it is, so that the keyboard's flags are pushed once.
  applied_.store(true, std::memory_order_release);
  const std::int64_t deadline = steady_ms() + kGiveBackMs;
  finish_pending(deadline);
  redo_all(deadline);
  wake(kContinued);
}

void TerminalState::wake(char event) const {
  if (wake_write_ >= 0) {
    // A full pipe already holds a wake-up; the event is then read as well as any.
    [[maybe_unused]] const ssize_t n = ::write(wake_write_, &event, 1);
  }
}

TerminalState::Events TerminalState::take_events() {
  Events events;
  std::array<std::uint8_t, 64> buffer{};
  ssize_t n;
  while (wake_read_ >= 0 && (n = read_some(wake_read_, buffer, false)) > 0) {
    const auto taken = std::span(buffer).first(static_cast<std::size_t>(n));
    events.resized |= std::ranges::count(taken, kResized) > 0;
    events.continued |= std::ranges::count(taken, kContinued) > 0;
  }
  events.interrupted = interrupted_.load(std::memory_order_acquire);
  return events;
}

void TerminalState::on_ending_signal(int signal) {
  const int saved_errno = errno;
  TerminalState* state = active.load();
  if (signal == SIGINT && state != nullptr && state->signal_keys_ &&
      !state->interrupted_.exchange(true, std::memory_order_acq_rel)) {
    state->wake(kInterrupted);
    errno = saved_errno;
    return;
  }
  if (state != nullptr && !state->restored_.exchange(true, std::memory_order_acq_rel) &&
      state->applied_.exchange(false, std::memory_order_acq_rel)) {
    state->give_back();
  }
  reraise(signal);
  errno = saved_errno;
}

void TerminalState::on_stop(int signal) {
  const int saved_errno = errno;
  TerminalState* state = active.load();
  if (state != nullptr && state->applied_.exchange(false, std::memory_order_acq_rel)) {
    state->give_back();
  }
  reraise(signal);
  set_action(signal, on_stop, state != nullptr ? state->handler_mask_ : sigset_t{});
  // Continued: SIGCONT, held back until now, makes the changes again. Without it the kernel
  // has dropped the stop, as it does in a process group that no shell of its session could
  // continue (a terminal's or tmux's own command, `exec`, setsid): the run goes on, so it
  // takes the terminal back at once.
  if (state != nullptr && !pending(SIGCONT)) state->take_back();
  errno = saved_errno;
}

void TerminalState::on_continue(int) {
  const int saved_errno = errno;
  if (TerminalState* state = active.load(); state != nullptr) state->take_back();
  errno = saved_errno;
}

void TerminalState::on_resize(int) {
  const int saved_errno = errno;
  if (TerminalState* state = active.load(); state != nullptr) state->wake(kResized);
  errno = saved_errno;
}

void TerminalState::on_exit() {
  if (TerminalState* state = active.load(); state != nullptr) state->restore();
}

void TerminalState::on_terminate() {
  if (TerminalState* state = active.load(); state != nullptr) state->restore();
  if (previous_terminate != nullptr) previous_terminate();
  std::abort();
}

void TerminalState::install_handlers() {
  // Held while they change hands, so that no signal meets an action half set up.
  const HeldSignals held(handler_mask_);
  // Each handler runs whole before another that writes to the terminal.
  for (int signal : kEndingSignals) {
    // See keep_signal_keys() for the interrupt's flags.
    const int flags = signal == SIGINT && signal_keys_ ? SA_ONSTACK : SA_RESTART | SA_ONSTACK;
    set_action_over_default(signal, on_ending_signal, handler_mask_, flags);
  }
  for (int signal : kCrashSignals) set_action(signal, on_ending_signal, handler_mask_);
  for (int signal : kStopSignals) set_action_over_default(signal, on_stop, handler_mask_);
  set_action(SIGCONT, on_continue, handler_mask_);
  sigset_t none;
  sigemptyset(&none);
  set_action(SIGWINCH, on_resize, none);

  static bool exit_hook = false;
  if (!exit_hook) {
    exit_hook = std::atexit(on_exit) == 0;
  }
  previous_terminate = std::set_terminate(on_terminate);
}

void TerminalState::remove_handlers() {
  const HeldSignals held(held_);
  for (int signal = 1; signal < NSIG; ++signal) {
    SavedAction& saved = saved_actions[signal];
    if (!saved.installed) continue;
    saved.installed = false;
    // The previous action goes back in the same call that tells whether ours was still the one
    // in place; one installed since over ours is put back in place.
    struct sigaction current {};
    if (sigaction(signal, &saved.previous, &current) != 0) continue;
    const bool ours = (current.sa_flags & SA_SIGINFO) == 0 &&
                      (current.sa_handler == on_ending_signal || current.sa_handler == on_stop ||
                       current.sa_handler == on_continue || current.sa_handler == on_resize);
    if (!ours) sigaction(signal, &current, nullptr);
  }
  if (std::get_terminate() == on_terminate) std::set_terminate(previous_terminate);
}

void TerminalState::use_alternate_stack() {
  stack_t current{};
  if (sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) == 0) return;
  const std::size_t size = std::max(kAlternateStackSize, static_cast<std::size_t>(SIGSTKSZ));
  // Never written here: its pages cost nothing until a handler runs on them. The one in the
  // program's own zeroed memory spares a mapping of its own, unless the system asks for more.
  void* stack = reserved_alternate_stack;
  if (size > sizeof reserved_alternate_stack || reserved_alternate_stack_left) {
    stack = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                 -1, 0);
    if (stack == MAP_FAILED) return;
  }
  stack_t ours{};
  ours.ss_sp = stack;
  ours.ss_size = size;
  if (sigaltstack(&ours, nullptr) != 0) {
    if (stack != reserved_alternate_stack) munmap(stack, size);
    return;
  }
  alternate_stack_ = stack;
  alternate_stack_size_ = size;
}

void TerminalState::leave_alternate_stack() {
  if (alternate_stack_ == nullptr) return;
  const bool reserved = alternate_stack_ == reserved_alternate_stack;
  stack_t current{};
  // Taken off only while it is still ours and not in use.
  if (sigaltstack(nullptr, &current) == 0 && current.ss_sp == alternate_stack_ &&
      (current.ss_flags & SS_ONSTACK) == 0) {
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
    if (!reserved) munmap(alternate_stack_, alternate_stack_size_);
  } else if (reserved) {
    // Someone else's handlers may still run on it: it stays theirs for the rest of the process.
    reserved_alternate_stack_left = true;
  }
  // A mapped one in that case stays mapped for the rest of the process.
  alternate_stack_ = nullptr;
}

}  // namespace platform
