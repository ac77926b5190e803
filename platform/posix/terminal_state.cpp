#include "platform/posix/terminal_state.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <exception>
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

// Room for the handlers, the restore and whatever a sanitizer's handler does after them.
constexpr std::size_t kAlternateStackSize = 64 * 1024;

struct SavedAction {
  bool installed = false;
  struct sigaction previous {};
};
SavedAction saved_actions[NSIG];
std::terminate_handler previous_terminate = nullptr;

void set_action(int signal, void (*handler)(int), const sigset_t& mask) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_mask = mask;
  action.sa_flags = SA_RESTART | SA_ONSTACK;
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
void set_action_over_default(int signal, void (*handler)(int), const sigset_t& mask) {
  set_action(signal, handler, mask);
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

}  // namespace

termios raw_mode(const termios& found) {
  termios raw = found;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

TerminalState::HeldSignals::HeldSignals(const sigset_t& signals) {
  sigprocmask(SIG_BLOCK, &signals, &previous_);
}

TerminalState::HeldSignals::~HeldSignals() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

TerminalState::TerminalState(int fd) : fd_(fd) {
  // The handlers find the one state through `active`. A second one would take over the
  // handlers of the first and chain the terminate hook to itself, so it is refused before it
  // touches anything.
  TerminalState* none = nullptr;
  if (!active.compare_exchange_strong(none, this)) {
    throw std::logic_error("a second TerminalState while one is alive: the terminal has one owner");
  }
  if (fd_ >= 0) have_settings_ = tcgetattr(fd_, &found_) == 0;
  raw_ = raw_mode(found_);
  int ends[2];
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
    wake_read_ = ends[0];
    wake_write_ = ends[1];
  }
  sigemptyset(&held_);
  for (int signal : kEndingSignals) sigaddset(&held_, signal);
  sigaddset(&held_, SIGTSTP);
  sigaddset(&held_, SIGCONT);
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
}

int TerminalState::publish(std::size_t index) {
  changes_[index].active.store(true, std::memory_order_relaxed);
  // The handlers read the entry once they see the count: everything written above goes first.
  change_count_.store(index + 1, std::memory_order_release);
  if (applied_.load(std::memory_order_acquire)) make(changes_[index]);
  return static_cast<int>(index);
}

void TerminalState::enter_raw_mode() {
  const HeldSignals held(held_);
  const std::size_t index = change_count_.load(std::memory_order_relaxed);
  if (!have_settings_ || index == kMaxChanges) return;
  changes_[index].termios_change = true;
  publish(index);
}

int TerminalState::change(std::string_view bytes, std::string_view undo) {
  const HeldSignals held(held_);
  const std::size_t index = change_count_.load(std::memory_order_relaxed);
  if (fd_ < 0 || index == kMaxChanges || bytes.size() > kMaxBytes || undo.size() > kMaxBytes) {
    return -1;
  }
  Change& entry = changes_[index];
  entry.termios_change = false;
  entry.bytes_size = bytes.copy(entry.bytes.data(), bytes.size());
  entry.undo_size = undo.copy(entry.undo.data(), undo.size());
  return publish(index);
}

void TerminalState::undo(int id) {
  const HeldSignals held(held_);
  const std::size_t count = change_count_.load(std::memory_order_relaxed);
  if (id < 0 || static_cast<std::size_t>(id) >= count) return;
  Change& entry = changes_[static_cast<std::size_t>(id)];
  if (!entry.active.exchange(false, std::memory_order_acq_rel)) return;
  if (applied_.load(std::memory_order_acquire)) unmake(entry);
  // The latest change gives its room back, so that changes made and ended again do not fill
  // the table.
  if (static_cast<std::size_t>(id) + 1 == count) {
    change_count_.store(count - 1, std::memory_order_release);
  }
}

void TerminalState::draw(std::string_view frame) {
  if (fd_ < 0) return;
  const HeldSignals held(held_);
  write_all(fd_, frame);
}

void TerminalState::restore() {
  // Held, so that a signal cannot find the terminal half restored and end the process there.
  const HeldSignals held(held_);
  if (restored_.exchange(true, std::memory_order_acq_rel)) return;
  if (applied_.exchange(false, std::memory_order_acq_rel)) undo_all();
}

void TerminalState::make(const Change& change) const {
  if (change.termios_change) {
    set_mode(fd_, raw_);
  } else {
    write_all(fd_, std::string_view(change.bytes.data(), change.bytes_size));
  }
}

void TerminalState::unmake(const Change& change) const {
  if (change.termios_change) {
    set_mode(fd_, found_);
  } else {
    write_all(fd_, std::string_view(change.undo.data(), change.undo_size));
  }
}

void TerminalState::undo_all() {
  for (std::size_t i = change_count_.load(std::memory_order_acquire); i-- > 0;) {
    if (changes_[i].active.load(std::memory_order_acquire)) unmake(changes_[i]);
  }
}

void TerminalState::redo_all(bool bytes_too) {
  const std::size_t count = change_count_.load(std::memory_order_acquire);
  for (std::size_t i = 0; i < count; ++i) {
    const Change& change = changes_[i];
    if (!change.active.load(std::memory_order_acquire)) continue;
    if (bytes_too || change.termios_change) make(change);
  }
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
  return events;
}

void TerminalState::on_ending_signal(int signal) {
  const int saved_errno = errno;
  if (TerminalState* state = active.load(); state != nullptr) state->restore();
  reraise(signal);
  errno = saved_errno;
}

void TerminalState::on_stop(int signal) {
  const int saved_errno = errno;
  TerminalState* state = active.load();
  if (state != nullptr && state->applied_.exchange(false, std::memory_order_acq_rel)) {
    state->undo_all();
  }
  reraise(signal);
  // Continued: SIGCONT, held back until now, makes the changes again.
  set_action(signal, on_stop, state != nullptr ? state->held_ : sigset_t{});
  errno = saved_errno;
}

void TerminalState::on_continue(int) {
  const int saved_errno = errno;
  TerminalState* state = active.load();
  // In the background the terminal is not ours to change; the shell continues us again in
  // the foreground with `fg`.
  if (state != nullptr && !state->restored_.load(std::memory_order_acquire) && state->fd_ >= 0 &&
      tcgetpgrp(state->fd_) == getpgrp()) {
    // After our own stop everything is made again. After a stop we did not see (SIGSTOP) the
    // changes are still in place but for the modes, which a shell may have reset: writing the
    // rest again would push the keyboard's flags twice.
    state->redo_all(!state->applied_.exchange(true, std::memory_order_acq_rel));
    state->wake(kContinued);
  }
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
  const HeldSignals held(held_);
  // Each handler runs whole before another that writes to the terminal.
  for (int signal : kEndingSignals) set_action_over_default(signal, on_ending_signal, held_);
  for (int signal : kCrashSignals) set_action(signal, on_ending_signal, held_);
  set_action_over_default(SIGTSTP, on_stop, held_);
  set_action(SIGCONT, on_continue, held_);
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
  // Mapped, never written here: its pages cost nothing until a handler runs on them.
  void* stack = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (stack == MAP_FAILED) return;
  stack_t ours{};
  ours.ss_sp = stack;
  ours.ss_size = size;
  if (sigaltstack(&ours, nullptr) != 0) {
    munmap(stack, size);
    return;
  }
  alternate_stack_ = stack;
  alternate_stack_size_ = size;
}

void TerminalState::leave_alternate_stack() {
  if (alternate_stack_ == nullptr) return;
  stack_t current{};
  // Taken off only while it is still ours and not in use.
  if (sigaltstack(nullptr, &current) == 0 && current.ss_sp == alternate_stack_ &&
      (current.ss_flags & SS_ONSTACK) == 0) {
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
    munmap(alternate_stack_, alternate_stack_size_);
  }
  // Otherwise someone else's handlers may still run on it: it stays for the rest of the process.
  alternate_stack_ = nullptr;
}

}  // namespace platform
