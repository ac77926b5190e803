#include "platform/posix/terminal_state.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

namespace platform {
namespace {

// The one TerminalState the handlers act on.
std::atomic<TerminalState*> active{nullptr};

// Signals whose default action ends the process. Handled only where their action is still
// the default: a signal the parent ignores (nohup's SIGHUP) stays ignored.
constexpr int kEndingSignals[] = {SIGTERM, SIGHUP,  SIGINT,    SIGQUIT, SIGPIPE, SIGALRM,
                                  SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ};
// Faults. Always handled; a handler that was there before (a sanitizer's) gets the signal
// once the terminal is restored.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

struct SavedAction {
  bool installed = false;
  struct sigaction previous {};
};
SavedAction saved_actions[NSIG];
std::terminate_handler previous_terminate = nullptr;

bool readable_and_writable(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags != -1 && (flags & O_ACCMODE) == O_RDWR;
}

void write_all(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a terminal that is gone takes no more
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
}

void set_action(int signal, void (*handler)(int), const sigset_t& mask) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_mask = mask;
  action.sa_flags = SA_RESTART;
  SavedAction& saved = saved_actions[signal];
  struct sigaction previous {};
  if (sigaction(signal, &action, &previous) == 0 && !saved.installed) {
    saved.previous = previous;
    saved.installed = true;
  }
}

bool is_default(int signal) {
  struct sigaction current {};
  return sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_DFL &&
         (current.sa_flags & SA_SIGINFO) == 0;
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

}  // namespace

TerminalDevice open_terminal() {
  if (isatty(STDIN_FILENO) && readable_and_writable(STDIN_FILENO)) return {STDIN_FILENO, false};
  if (isatty(STDOUT_FILENO) && readable_and_writable(STDOUT_FILENO)) {
    return {STDOUT_FILENO, false};
  }
  int fd;
  do {
    fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return {};  // ENXIO: no controlling terminal
  return {fd, true};
}

bool terminal_draws_screens(const char* term) {
  return term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
}

namespace {

bool names_utf8(std::string name) {
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name.find("UTF-8") != std::string::npos || name.find("UTF8") != std::string::npos;
}

// The locale variable that decides the character set, as setlocale() would pick it.
const char* character_set_variable() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return "";
}

}  // namespace

GlyphEncoding locale_glyph_encoding() {
  locale_t user = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  if (user == static_cast<locale_t>(nullptr)) {
    // A locale that is named but not installed (common in containers) still says what the
    // terminal expects.
    return names_utf8(character_set_variable()) ? GlyphEncoding::kUtf8 : GlyphEncoding::kAscii;
  }
  const bool utf8 = names_utf8(nl_langinfo_l(CODESET, user));
  freelocale(user);
  return utf8 ? GlyphEncoding::kUtf8 : GlyphEncoding::kAscii;
}

TerminalSize terminal_size(int fd) {
  winsize size{};
  if (fd < 0 || ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) {
    return {24, 80};
  }
  return {size.ws_row, size.ws_col};
}

termios raw_mode(const termios& found) {
  termios raw = found;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

TerminalState::TerminalState(int fd) : fd_(fd) {
  if (fd_ >= 0) have_settings_ = tcgetattr(fd_, &found_) == 0;
  raw_ = raw_mode(found_);
  int ends[2];
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
    wake_read_ = ends[0];
    wake_write_ = ends[1];
  }
  active.store(this);
  install_handlers();
}

TerminalState::~TerminalState() {
  restore();
  remove_handlers();
  active.store(nullptr);
  if (wake_read_ >= 0) ::close(wake_read_);
  if (wake_write_ >= 0) ::close(wake_write_);
}

void TerminalState::enter_raw_mode() {
  if (!have_settings_ || change_count_ == kMaxChanges) return;
  Change& change = changes_[change_count_];
  change.termios_change = true;
  change.active = true;
  ++change_count_;
  while (tcsetattr(fd_, TCSADRAIN, &raw_) != 0 && errno == EINTR) {
  }
}

int TerminalState::change(std::string_view bytes, std::string_view undo) {
  const int id = record(bytes, undo);
  if (id >= 0) write_all(fd_, bytes.data(), bytes.size());
  return id;
}

int TerminalState::record(std::string_view bytes, std::string_view undo) {
  if (fd_ < 0 || change_count_ == kMaxChanges || bytes.size() > kMaxBytes ||
      undo.size() > kMaxBytes) {
    return -1;
  }
  Change& change = changes_[change_count_];
  change.bytes_size = bytes.copy(change.bytes.data(), bytes.size());
  change.undo_size = undo.copy(change.undo.data(), undo.size());
  change.active = true;
  return static_cast<int>(change_count_++);
}

void TerminalState::drop(int id) {
  if (id >= 0 && static_cast<std::size_t>(id) < change_count_) {
    changes_[static_cast<std::size_t>(id)].active = false;
  }
}

void TerminalState::restore() {
  if (restored_) return;
  restored_ = true;
  undo_all();
}

void TerminalState::undo_all() {
  for (std::size_t i = change_count_; i-- > 0;) {
    const Change& change = changes_[i];
    if (!change.active) continue;
    if (change.termios_change) {
      tcsetattr(fd_, TCSANOW, &found_);
    } else {
      write_all(fd_, change.undo.data(), change.undo_size);
    }
  }
}

void TerminalState::redo_all() {
  for (std::size_t i = 0; i < change_count_; ++i) {
    const Change& change = changes_[i];
    if (!change.active) continue;
    if (change.termios_change) {
      tcsetattr(fd_, TCSANOW, &raw_);
    } else {
      write_all(fd_, change.bytes.data(), change.bytes_size);
    }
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
  char buffer[64];
  while (wake_read_ >= 0) {
    const ssize_t n = ::read(wake_read_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      if (buffer[i] == kResized) events.resized = true;
      if (buffer[i] == kContinued) events.continued = true;
    }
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
  if (state != nullptr && !state->restored_) state->undo_all();
  reraise(signal);
  // Continued: SIGCONT, held back until now, makes the changes again.
  sigset_t mask;
  sigemptyset(&mask);
  sigaddset(&mask, SIGCONT);
  set_action(signal, on_stop, mask);
  errno = saved_errno;
}

void TerminalState::on_continue(int) {
  const int saved_errno = errno;
  TerminalState* state = active.load();
  // In the background the terminal is not ours to change; the shell continues us again in
  // the foreground with `fg`.
  if (state != nullptr && !state->restored_ && state->fd_ >= 0 &&
      tcgetpgrp(state->fd_) == getpgrp()) {
    state->redo_all();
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
  sigset_t none;
  sigemptyset(&none);
  for (int signal : kEndingSignals) {
    if (is_default(signal)) set_action(signal, on_ending_signal, none);
  }
  for (int signal : kCrashSignals) set_action(signal, on_ending_signal, none);
  sigset_t hold_continue;
  sigemptyset(&hold_continue);
  sigaddset(&hold_continue, SIGCONT);
  if (is_default(SIGTSTP)) set_action(SIGTSTP, on_stop, hold_continue);
  set_action(SIGCONT, on_continue, none);
  set_action(SIGWINCH, on_resize, none);

  static bool exit_hook = false;
  if (!exit_hook) {
    exit_hook = std::atexit(on_exit) == 0;
  }
  previous_terminate = std::set_terminate(on_terminate);
}

void TerminalState::remove_handlers() {
  for (int signal = 1; signal < NSIG; ++signal) {
    SavedAction& saved = saved_actions[signal];
    if (!saved.installed) continue;
    saved.installed = false;
    // Put the previous action back only while ours is still the one in place.
    struct sigaction current {};
    if (sigaction(signal, nullptr, &current) != 0) continue;
    if (current.sa_handler == on_ending_signal || current.sa_handler == on_stop ||
        current.sa_handler == on_continue || current.sa_handler == on_resize) {
      sigaction(signal, &saved.previous, nullptr);
    }
  }
  if (std::get_terminate() == on_terminate) std::set_terminate(previous_terminate);
}

}  // namespace platform
