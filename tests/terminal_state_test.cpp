#include "platform/posix/terminal_state.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/posix/fd_io.h"
#include "platform/posix/posix_clock.h"
#include "platform/posix/posix_keyboard.h"
#include "platform/posix/terminal_probe.h"
#include "tests/support/write_observer.h"

namespace platform {
namespace {

constexpr std::string_view kStatusQuery = "\x1b[5n";
constexpr std::string_view kStatusAnswer = "\x1b[0n";

bool same_settings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

TEST(RawModeTest, TurnsOffExactlyTheLineDisciplineThatWouldEatKeys) {
  termios found{};
  found.c_iflag = ICRNL | IXON | IXOFF | BRKINT;
  found.c_oflag = OPOST | ONLCR;
  found.c_lflag = ICANON | ECHO | ECHOE | ISIG | IEXTEN;
  found.c_cc[VMIN] = 0;
  found.c_cc[VTIME] = 5;
  const termios raw = raw_mode(found);
  EXPECT_EQ(raw.c_iflag, static_cast<tcflag_t>(IXOFF | BRKINT));
  EXPECT_EQ(raw.c_oflag, static_cast<tcflag_t>(OPOST | ONLCR));
  EXPECT_EQ(raw.c_lflag, static_cast<tcflag_t>(ECHOE));
  EXPECT_EQ(raw.c_cc[VMIN], 1);
  EXPECT_EQ(raw.c_cc[VTIME], 0);
}

// Keeping the signal keys (a batch run): they send their signals, but without the flush of
// output the terminal has not read yet, which would lose the run's last bytes.
TEST(RawModeTest, SignalKeysKeptThrowNothingAway) {
  termios found{};
  found.c_iflag = ICRNL | IXON;
  found.c_lflag = ICANON | ECHO | ISIG | IEXTEN;
  const termios raw = raw_mode(found, true);
  EXPECT_EQ(raw.c_lflag, static_cast<tcflag_t>(ISIG | NOFLSH));
  EXPECT_EQ(raw.c_iflag, 0u);
}

// A pseudo-terminal of our own, and a child process that takes it as its controlling
// terminal, changes it, and leaves in some way. The parent then reads what the child wrote
// and the settings it left behind.
class TerminalStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 80;
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &size), 0);
    ASSERT_EQ(tcgetattr(slave_, &before_), 0);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  }
  void TearDown() override {
    close(master_);
    close(slave_);
  }

  // In the child: takes the terminal in raw mode with one drawing change made, tells the
  // parent, waits for its go, and runs `body`.
  void child_side(int ready, int go, const std::function<void(TerminalState&)>& body) {
    TerminalState state(slave_);
    if (signal_keys_) state.keep_signal_keys();
    state.enter_raw_mode();
    state.change("\x1b[?7l", "\x1b[?7h");
    char c = 'r';
    if (write(ready, &c, 1) != 1 || read(go, &c, 1) != 1) _exit(3);
    body(state);
  }

  // In the parent: waits until the child is ready, checks that it changed the terminal, and
  // lets it go on.
  void parent_side(int ready, int go) {
    char c;
    ASSERT_EQ(read(ready, &c, 1), 1) << "the child did not get ready";
    termios during{};
    tcgetattr(slave_, &during);
    EXPECT_FALSE(same_settings(during, before_)) << "raw mode was not entered";
    if (at_go_) at_go_();
    if (!typed_at_go_.empty()) {
      ASSERT_EQ(write(master_, typed_at_go_.data(), typed_at_go_.size()),
                static_cast<ssize_t>(typed_at_go_.size()));
    }
    ASSERT_EQ(write(go, "g", 1), 1);
  }

  // Runs `body` in a child that has the terminal as its controlling terminal.
  pid_t start_child(const std::function<void(TerminalState&)>& body) {
    int ready[2], go[2];
    EXPECT_EQ(pipe(ready), 0);
    EXPECT_EQ(pipe(go), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      setsid();
      ioctl(slave_, TIOCSCTTY, 0);
      child_side(ready[1], go[0], body);
      _exit(0);
    }
    parent_side(ready[0], go[1]);
    for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);
    return pid;
  }

  int wait_child(pid_t pid) {
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    return status;
  }

  // Stop signals reach only a job whose group has a parent elsewhere in its session, as under
  // a shell with job control. So the child here is a small shell: it leads the session and
  // runs `body` (after child_side's changes) as a job in the foreground, and reports the job's
  // pid, each of its stops ('S'), and its end ('E' and the status).
  struct Job {
    pid_t shell = -1;
    pid_t pid = -1;
    int report = -1;
  };
  Job start_job(const std::function<void(TerminalState&)>& body) {
    int ready[2], go[2], report[2];
    EXPECT_EQ(pipe(ready), 0);
    EXPECT_EQ(pipe(go), 0);
    EXPECT_EQ(pipe(report), 0);
    Job job;
    job.shell = fork();
    if (job.shell == 0) run_shell(ready[1], go[0], report[1], body);
    job.report = report[0];
    EXPECT_EQ(read(job.report, &job.pid, sizeof job.pid), static_cast<ssize_t>(sizeof job.pid));
    parent_side(ready[0], go[1]);
    for (int fd : {ready[0], ready[1], go[0], go[1], report[1]}) close(fd);
    return job;
  }

  [[noreturn]] void run_shell(int ready, int go, int report,
                              const std::function<void(TerminalState&)>& body) {
    setsid();
    ioctl(slave_, TIOCSCTTY, 0);
    signal(SIGTTOU, SIG_IGN);
    // The job starts once it is in the foreground: changing the terminal from the background
    // would stop it.
    int foreground[2];
    if (pipe(foreground) != 0) _exit(3);
    const pid_t job = fork();
    if (job == 0) {
      setpgid(0, 0);
      signal(SIGTTOU, SIG_DFL);
      char c;
      if (read(foreground[0], &c, 1) != 1) _exit(3);
      child_side(ready, go, body);
      _exit(0);
    }
    setpgid(job, job);
    tcsetpgrp(slave_, job);
    if (write(foreground[1], "f", 1) != 1) _exit(3);
    if (write(report, &job, sizeof job) != sizeof job) _exit(3);
    int status = 0;
    while (waitpid(job, &status, WUNTRACED) == job && WIFSTOPPED(status)) {
      if (write(report, "S", 1) != 1) _exit(3);
    }
    if (write(report, "E", 1) != 1 || write(report, &status, sizeof status) != sizeof status) {
      _exit(3);
    }
    _exit(0);
  }

  // Reads what the job writes until it ends; at each stop runs `at_stop` and continues it.
  // Returns the job's status.
  int finish_job(const Job& job, const std::function<void()>& at_stop = {}) {
    int status = -1;
    for (char mark = 0; mark != 'E';) {
      std::array<pollfd, 2> fds = {pollfd{job.report, POLLIN, 0}, pollfd{master_, POLLIN, 0}};
      if (poll(fds.data(), fds.size(), 10000) <= 0) break;
      if (fds[1].revents & POLLIN) drain();
      if ((fds[0].revents & (POLLIN | POLLHUP)) == 0) continue;
      if (read(job.report, &mark, 1) != 1) break;
      if (mark == 'S') {
        if (at_stop) at_stop();
        kill(job.pid, SIGCONT);
      }
    }
    EXPECT_EQ(read(job.report, &status, sizeof status), static_cast<ssize_t>(sizeof status));
    close(job.report);
    wait_child(job.shell);
    return status;
  }

  // Reads what the terminal shows so far into output_, answering status queries as a
  // terminal does.
  void drain() {
    char buffer[65536];
    ssize_t n;
    while ((n = read(master_, buffer, sizeof buffer)) > 0) {
      const std::size_t from = output_.size() < 3 ? 0 : output_.size() - 3;
      output_.append(buffer, static_cast<std::size_t>(n));
      for (std::size_t at = output_.find(kStatusQuery, from); at != std::string::npos;
           at = output_.find(kStatusQuery, at + 1)) {
        EXPECT_EQ(write(master_, kStatusAnswer.data(), kStatusAnswer.size()), 4);
      }
    }
  }

  // Everything written to the terminal until now: a mark written behind it comes out last.
  std::string written_until_now() {
    constexpr char kMark = '\x01';
    EXPECT_EQ(write(slave_, &kMark, 1), 1);
    while (output_.find(kMark) == std::string::npos) {
      pollfd fd{master_, POLLIN, 0};
      if (poll(&fd, 1, 5000) != 1) break;
      drain();
    }
    std::string bytes = output_.substr(0, output_.find(kMark));
    output_.erase(0, bytes.size() + 1);
    return bytes;
  }

  // What has reached the terminal so far.
  std::string written() {
    drain();
    return std::exchange(output_, {});
  }

  void expect_restored(const std::string& way) {
    termios after{};
    ASSERT_EQ(tcgetattr(slave_, &after), 0);
    EXPECT_TRUE(same_settings(after, before_)) << way << ": settings not restored";
    const std::string bytes = written();
    const std::size_t off = bytes.find("\x1b[?7l");
    ASSERT_NE(off, std::string::npos) << way;
    EXPECT_NE(bytes.find("\x1b[?7h", off), std::string::npos) << way << ": undo not written";
  }

  int master_ = -1;
  int slave_ = -1;
  termios before_{};
  std::string output_;           // read from the terminal, not yet looked at
  std::string typed_at_go_;      // typed on the terminal once the child has made it raw
  std::function<void()> at_go_;  // done then, before the child goes on
  bool signal_keys_ = false;     // the child keeps the terminal's signal keys
};

TEST_F(TerminalStateTest, NormalEndRestores) {
  EXPECT_EQ(wait_child(start_child([](TerminalState&) {})), 0);
  expect_restored("destructor");
}

TEST_F(TerminalStateTest, ExitRestoresThroughAtexit) {
  const int status = wait_child(start_child([](TerminalState&) { std::exit(7); }));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << status;
  expect_restored("exit");
}

void throw_it() { throw std::runtime_error("nobody catches this"); }
void (*volatile thrower)() = throw_it;
void call_without_catching() noexcept { thrower(); }

TEST_F(TerminalStateTest, UncaughtExceptionRestoresAndAborts) {
  const int status = wait_child(start_child([](TerminalState&) { call_without_catching(); }));
  EXPECT_TRUE(WIFSIGNALED(status)) << status;
  expect_restored("uncaught exception");
}

TEST_F(TerminalStateTest, SignalsFromOutsideRestoreAndEndTheProcessWithThatSignal) {
  for (int signal : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGSEGV, SIGBUS, SIGFPE}) {
    const pid_t pid = start_child([](TerminalState&) {
      while (true) pause();
    });
    kill(pid, signal);
    const int status = wait_child(pid);
    // A sanitizer's handler, which gets the fault after us, ends with an exit code instead.
    const bool fault = signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE;
    EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == signal) ||
                (fault && WIFEXITED(status) && WEXITSTATUS(status) != 0))
        << strsignal(signal) << ": status " << status;
    expect_restored(strsignal(signal));
  }
}

TEST_F(TerminalStateTest, CrashRestoresAndCrashes) {
  const int status = wait_child(start_child([](TerminalState&) {
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile int*>(page) = 1;
  }));
  EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0)) << status;
  expect_restored("crash");
}

TEST_F(TerminalStateTest, WritingToAClosedPipeRestores) {
  const int status = wait_child(start_child([](TerminalState&) {
    int ends[2];
    if (pipe(ends) != 0) _exit(4);
    close(ends[0]);
    [[maybe_unused]] const ssize_t n = write(ends[1], "x", 1);
    _exit(5);
  }));
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << status;
  expect_restored("SIGPIPE");
}

// Waits up to five seconds for an event on the wake pipe and returns when it came with the raw
// settings back; exits with a failure code otherwise.
void expect_event_then_exit(TerminalState& state, bool TerminalState::Events::*event) {
  for (int i = 0; i < 500; ++i) {
    pollfd wake{state.wake_fd(), POLLIN, 0};
    poll(&wake, 1, 10);
    if (state.take_events().*event) {
      termios now{};
      tcgetattr(state.fd(), &now);
      if ((now.c_lflag & ICANON) != 0) _exit(6);
      return;
    }
  }
  _exit(8);
}

constexpr int kStops[] = {SIGTSTP, SIGTTIN, SIGTTOU};

// Sent from outside, each stop gives the terminal back before it stops, as the terminal's own
// suspend key does.
TEST_F(TerminalStateTest, StopRestoresAndContinueMakesTheChangesAgain) {
  for (int signal : kStops) {
    const Job job = start_job([](TerminalState& state) {
      expect_event_then_exit(state, &TerminalState::Events::continued);
    });
    written();
    kill(job.pid, signal);
    int stops = 0;
    const int status = finish_job(job, [&] {
      ++stops;
      termios stopped{};
      tcgetattr(slave_, &stopped);
      EXPECT_TRUE(same_settings(stopped, before_))
          << strsignal(signal) << ": stopped with the terminal still raw";
      EXPECT_NE(written().find("\x1b[?7h"), std::string::npos) << strsignal(signal);
    });
    EXPECT_EQ(stops, 1) << strsignal(signal);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << strsignal(signal) << status;
    expect_restored(std::string(strsignal(signal)) + ", after the stop");
  }
}

// A run that ends once the terminal is no longer its job's (the shell has taken it back, as
// when the other members of a pipeline are gone): it puts the settings back and ends, rather
// than stop for the terminal on its way out.
TEST_F(TerminalStateTest, AnEndInTheBackgroundDoesNotStop) {
  const Job job = start_job([](TerminalState& state) {
    if (tcsetpgrp(state.fd(), getpgid(getppid())) != 0) _exit(4);
    state.restore();
  });
  int stops = 0;
  // Stopped, it would stop again at every continue: it is not continued.
  const int status = finish_job(job, [&] {
    ++stops;
    kill(job.pid, SIGKILL);
  });
  EXPECT_EQ(stops, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  expect_restored("ended in the background");
}

// In a process group that no shell can continue (here a session of its own, as a terminal's
// or tmux's own command is), the kernel drops the stop: the run goes on, and so it takes the
// terminal back at once instead of running on a terminal given back.
TEST_F(TerminalStateTest, AStopTheKernelDropsTakesTheTerminalBack) {
  for (int signal : kStops) {
    const pid_t pid = start_child([](TerminalState& state) {
      expect_event_then_exit(state, &TerminalState::Events::continued);
    });
    kill(pid, signal);
    const int status = wait_child(pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << strsignal(signal) << ": status " << status;
    expect_restored(strsignal(signal));
  }
}

// A run whose input comes from elsewhere keeps the terminal's signal keys: its interrupt key
// ends the run in order (an event the run's waits act on), and a second one at once; quit
// quits; suspend stops the job with the terminal given back, and the continue takes it again.
TEST_F(TerminalStateTest, TheSignalKeysOfARunThatReadsElsewhere) {
  signal_keys_ = true;
  struct Case {
    std::string_view keys;
    int ends_by;  // 0: the run's own end
    int stops;
  };
  const Case cases[] = {
      {"\x03", 0, 0},
      {"\x03\x03", SIGINT, 0},
      {"\x1c", SIGQUIT, 0},
      {"\x1a", 0, 1},
  };
  for (const Case& c : cases) {
    const std::string where = "keys " + ::testing::PrintToString(std::string(c.keys));
    const Job job = start_job([](TerminalState& state) {
      for (int i = 0; i < 500; ++i) {
        pollfd wake{state.wake_fd(), POLLIN, 0};
        poll(&wake, 1, 10);
        const TerminalState::Events events = state.take_events();
        if (events.interrupted) {
          state.draw("<interrupted>");
          // The second interrupt, if any, ends the process here.
          for (int j = 0; j < 50; ++j) usleep(2000);
          return;
        }
        if (events.continued) return;
      }
      _exit(8);
    });
    // Read first: a signal key throws away what the terminal has not read.
    output_ = written_until_now();
    ASSERT_EQ(write(master_, c.keys.data(), 1), 1);
    if (c.keys.size() > 1) {
      while (output_.find("<interrupted>") == std::string::npos) {
        pollfd fd{master_, POLLIN, 0};
        ASSERT_EQ(poll(&fd, 1, 5000), 1) << where;
        drain();
      }
      ASSERT_EQ(write(master_, c.keys.data() + 1, 1), 1);
    }
    int stops = 0;
    const int status = finish_job(job, [&] {
      ++stops;
      termios stopped{};
      tcgetattr(slave_, &stopped);
      EXPECT_TRUE(same_settings(stopped, before_)) << where << ": stopped with the terminal raw";
    });
    EXPECT_EQ(stops, c.stops) << where;
    if (c.ends_by == 0) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << where << ": " << status;
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.ends_by) << where << ": " << status;
    }
    expect_restored(where);
  }
}

// Waits up to ten seconds for the child's end; kills it when it does not come.
std::optional<int> end_of(pid_t pid) {
  for (int i = 0; i < 1000; ++i) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return status;
    usleep(10000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return std::nullopt;
}

// A terminal that does not read (its output held, as a console's Hold key holds it): the
// signals that end the program still end it, in the middle of a frame or between two, with the
// settings given back; the bytes cannot arrive and are given up.
TEST_F(TerminalStateTest, EndingSignalsEndTheProgramOnATerminalThatDoesNotRead) {
  const std::string frame(256 * 1024, 'x');
  at_go_ = [this] { ASSERT_EQ(tcflow(slave_, TCOOFF), 0); };
  for (const bool drawing : {true, false}) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
      const std::string where =
          std::string(strsignal(signal)) + (drawing ? ", drawing" : ", waiting");
      const pid_t pid = start_child([&](TerminalState& state) {
        if (drawing) state.draw(frame);
        while (true) pause();
      });
      usleep(50000);  // into the frame, or into the wait
      kill(pid, signal);
      const std::optional<int> status = end_of(pid);
      tcflow(slave_, TCOON);
      ASSERT_TRUE(status.has_value()) << where << ": still running";
      EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == signal) << where << *status;
      termios after{};
      ASSERT_EQ(tcgetattr(slave_, &after), 0);
      EXPECT_TRUE(same_settings(after, before_)) << where << ": settings not restored";
      written();
    }
  }
}

TEST_F(TerminalStateTest, ResizeIsAnEventOnTheWakePipe) {
  const pid_t pid = start_child(
      [](TerminalState& state) { expect_event_then_exit(state, &TerminalState::Events::resized); });
  winsize size{};
  size.ws_row = 30;
  size.ws_col = 100;
  ioctl(master_, TIOCSWINSZ, &size);
  const int status = wait_child(pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(terminal_size(slave_), (TerminalSize{30, 100}));
}

// Each call keeps a page of its own alive across the next, so no compiler makes a loop of it.
int overflow_the_stack(int depth);
int (*volatile recurse)(int) = overflow_the_stack;
int overflow_the_stack(int depth) {
  volatile char page[4096];
  page[0] = static_cast<char>(depth);
  return recurse(depth + 1) + page[0];
}

TEST_F(TerminalStateTest, StackOverflowRestores) {
  const int status = wait_child(start_child([](TerminalState&) { overflow_the_stack(0); }));
  // A sanitizer's handler, which gets the fault after us, ends with an exit code instead.
  EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) ||
              (WIFEXITED(status) && WEXITSTATUS(status) != 0))
      << status;
  expect_restored("stack overflow");
}

// What the bytes written to a terminal leave there: how deep the keyboard's flags stand
// pushed, whether a pop ever found nothing pushed, whether autowrap is off, and whether every
// frame arrived whole, with nothing written into the middle of it.
struct TerminalEffect {
  int pushed = 0;
  bool popped_too_often = false;
  bool autowrap_off = false;
  bool frames_whole = true;
};

constexpr std::string_view kPush = "\x1b[>29u";
constexpr std::string_view kPop = "\x1b[<u";
constexpr std::string_view kAutowrapOff = "\x1b[?7l";
constexpr std::string_view kAutowrapOn = "\x1b[?7h";
constexpr std::string_view kFrameStart = "<frame ";

// A frame: a run of 'x' that only a frame writes, between a start and an end.
std::string frame_of(std::size_t size) {
  return std::string(kFrameStart) + std::string(size, 'x') + ">";
}

TerminalEffect effect_of(std::string_view bytes, std::string_view frame) {
  TerminalEffect effect;
  for (std::size_t at = bytes.find_first_of("\x1b<"); at != std::string_view::npos;
       at = bytes.find_first_of("\x1b<", at + 1)) {
    const std::string_view rest = bytes.substr(at);
    if (rest.starts_with(kFrameStart)) {
      effect.frames_whole &= rest.starts_with(frame);
    } else if (rest.starts_with(kPush)) {
      ++effect.pushed;
    } else if (rest.starts_with(kPop)) {
      effect.popped_too_often |= --effect.pushed < 0;
    } else if (rest.starts_with(kAutowrapOff) || rest.starts_with(kAutowrapOn)) {
      effect.autowrap_off = rest.starts_with(kAutowrapOff);
    }
  }
  return effect;
}

// The test's hand inside the child: the `at`-th write to the terminal (counted before and
// after each, on whichever descriptor of it) raises `signal`. `count` lives in memory shared
// with the test, so that a run without a signal tells how many steps there are.
struct Trigger {
  dev_t terminal = 0;
  int at = -1;
  int signal = 0;
  int* count = nullptr;
};
Trigger trigger;

void count_and_signal(int fd) {
  struct stat written {};
  if (fstat(fd, &written) != 0 || written.st_rdev != trigger.terminal) return;
  if ((*trigger.count)++ == trigger.at) raise(trigger.signal);
}

// A whole run of the keyboard and the screen: the protocol pushed, a frame drawn, the push
// popped, the terminal given back; each step is a write the trigger can hit.
void attach_draw_detach(TerminalState& state, std::string_view frame) {
  observe_writes(count_and_signal);
  PosixClock clock;
  MonotonicMilliseconds milliseconds;
  PosixKeyboard keyboard(state, -1, clock, milliseconds, {});
  keyboard.attach();
  // The answer, typed already, is taken by the first wait.
  std::vector<KeyPress> presses;
  keyboard.wait_presses(clock.now(), presses);
  if (!keyboard.kitty_protocol()) _exit(10);
  state.draw(frame);
  keyboard.detach();
  state.restore();
}

class TerminalSignalTest : public TerminalStateTest {
 protected:
  void SetUp() override {
    TerminalStateTest::SetUp();
    void* shared =
        mmap(nullptr, sizeof(int), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    trigger.count = static_cast<int*>(shared);
    struct stat terminal {};
    ASSERT_EQ(fstat(slave_, &terminal), 0);
    trigger.terminal = terminal.st_rdev;
    // Typed when the child has the terminal raw: a terminal that speaks the kitty protocol.
    typed_at_go_ = "\x1b[?0u\x1b[?62;22c";
  }
  void TearDown() override {
    munmap(trigger.count, sizeof(int));
    TerminalStateTest::TearDown();
  }

  // Runs attach_draw_detach with `signal` raised at step `at` (-1: none) and checks what it
  // leaves on the terminal, at a stop and at the end. Returns the steps counted.
  int run_with_signal_at(int signal, int at, const std::string& frame) {
    const std::string where = std::string(strsignal(signal)) + " at step " + std::to_string(at);
    trigger.at = at;
    trigger.signal = signal;
    *trigger.count = 0;
    const Job job = start_job([&frame](TerminalState& state) { attach_draw_detach(state, frame); });
    const int status = finish_job(job, [&] { expect_given_back(where + ", stopped", frame); });
    if (at >= 0 && signal == SIGTERM) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << where << ": " << status;
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << where << ": " << status;
    }
    expect_given_back(where, frame);
    return *trigger.count;
  }

  void expect_given_back(const std::string& where, std::string_view frame) {
    termios now{};
    ASSERT_EQ(tcgetattr(slave_, &now), 0);
    EXPECT_TRUE(same_settings(now, before_)) << where << ": settings not as found";
    shown_ += written_until_now();
    const TerminalEffect effect = effect_of(shown_, frame);
    EXPECT_EQ(effect.pushed, 0) << where << ": the keyboard's flags left pushed";
    EXPECT_FALSE(effect.popped_too_often) << where << ": popped more than pushed";
    EXPECT_FALSE(effect.autowrap_off) << where << ": autowrap left off";
    EXPECT_TRUE(effect.frames_whole) << where << ": something written inside a frame";
  }

  std::string shown_;  // all the terminal has shown in this run
};

// A signal at any step of the keyboard's attach and detach and of a frame: before a change
// and its record, between them, after them. The change and its undo are made in one step,
// so the terminal is given back as found, and the flags are popped as often as pushed.
TEST_F(TerminalSignalTest, ASignalAtAnyStepLeavesTheTerminalAsFound) {
  const std::string frame = frame_of(64);
  const int steps = run_with_signal_at(SIGTERM, -1, frame);
  ASSERT_GE(steps, 8) << "the query, the push, the frame, the pop and the undo, before and after";
  for (int signal : {SIGTERM, SIGTSTP, SIGCONT}) {
    for (int at = 0; at < steps; ++at) {
      shown_.clear();
      run_with_signal_at(signal, at, frame);
    }
  }
}

// A frame far larger than the terminal's buffer keeps the child writing it until the test
// reads, so a signal sent meanwhile comes while the frame is half written. It must wait for
// the rest: an undo, or the stop's, never lands inside a frame.
TEST_F(TerminalSignalTest, ASignalDuringALongFrameWaitsUntilItIsWritten) {
  const std::string frame = frame_of(128 * 1024);
  int drawing[2];
  ASSERT_EQ(pipe(drawing), 0);
  for (int signal : {SIGTERM, SIGTSTP}) {
    for (int delay_us : {0, 1000, 5000}) {
      const std::string where =
          std::string(strsignal(signal)) + " after " + std::to_string(delay_us) + " us";
      shown_.clear();
      const Job job = start_job([&](TerminalState& state) {
        if (write(drawing[1], "d", 1) != 1) _exit(3);
        state.draw(frame);
      });
      char mark = 0;
      ASSERT_EQ(read(drawing[0], &mark, 1), 1);
      usleep(static_cast<useconds_t>(delay_us));
      kill(job.pid, signal);
      const int status = finish_job(job, [&] { expect_given_back(where + ", stopped", frame); });
      EXPECT_TRUE(signal == SIGTERM ? WIFSIGNALED(status) : WIFEXITED(status)) << where;
      expect_given_back(where, frame);
      EXPECT_NE(shown_.find(frame), std::string::npos) << where << ": the frame was cut short";
    }
  }
  close(drawing[0]);
  close(drawing[1]);
}

// Ctrl+C typed while the program ends: with the terminal's signals back it would end the
// process by SIGINT, and make the kernel throw away the output the terminal has not read yet.
// Typed at a random moment, and again as soon as the terminal has read everything, it must
// change neither the status nor what reaches the terminal.
TEST_F(TerminalSignalTest, CtrlCTypedWhileTheProgramEndsChangesNothing) {
  const std::string frame = frame_of(64);
  std::mt19937 random(2024);
  std::uniform_int_distribution<int> delay_us(0, 4000);
  int lost = 0;
  for (int run = 0; run < 200; ++run) {
    trigger.at = -1;
    output_.clear();
    const int delay = delay_us(random);
    const std::string where =
        "run " + std::to_string(run) + ", Ctrl+C after " + std::to_string(delay) + " us";
    const pid_t pid = start_child([&frame](TerminalState& state) {
      attach_draw_detach(state, frame);
      usleep(3000);  // the rest of the way out
    });
    // Not read until Ctrl+C is typed: a terminal that is busy for a moment.
    usleep(static_cast<useconds_t>(delay));
    ASSERT_EQ(write(master_, "\x03", 1), 1);
    std::optional<int> status;
    bool answered = false;
    for (int i = 0; i < 1000 && !status; ++i) {
      pollfd fd{master_, POLLIN, 0};
      poll(&fd, 1, 10);
      const std::size_t before = output_.size();
      drain();
      if (!answered &&
          output_.find(kStatusQuery, before > 3 ? before - 3 : 0) != std::string::npos) {
        answered = true;
        ASSERT_EQ(write(master_, "\x03", 1), 1);
      }
      int ended = 0;
      if (waitpid(pid, &ended, WNOHANG) == pid) status = ended;
    }
    ASSERT_TRUE(status.has_value()) << where << ": still running";
    drain();
    const TerminalEffect effect = effect_of(output_, frame);
    termios after{};
    ASSERT_EQ(tcgetattr(slave_, &after), 0);
    const bool whole = WIFEXITED(*status) && WEXITSTATUS(*status) == 0 && effect.pushed == 0 &&
                       !effect.autowrap_off && same_settings(after, before_);
    EXPECT_TRUE(whole) << where << ": status " << *status << ", flags pushed " << effect.pushed
                       << ", autowrap " << (effect.autowrap_off ? "off" : "on");
    lost += whole ? 0 : 1;
    tcflush(slave_, TCIFLUSH);
  }
  EXPECT_EQ(lost, 0) << "of 200";
}

TEST(TerminalStateOwnerTest, ASecondStateIsRefusedAndTheFirstKeepsItsHandlers) {
  std::optional<TerminalState> first(std::in_place, -1);
  try {
    TerminalState second(-1);
    ADD_FAILURE() << "a second TerminalState was made";
  } catch (const std::logic_error& refused) {
    EXPECT_NE(std::string_view(refused.what()).find("second TerminalState"), std::string_view::npos)
        << refused.what();
  }
  // The first still gets its events.
  raise(SIGWINCH);
  EXPECT_TRUE(first->take_events().resized);
  // Once it is gone, another may take its place.
  first.reset();
  TerminalState next(-1);
  raise(SIGWINCH);
  EXPECT_TRUE(next.take_events().resized);
}

TEST(TerminalStateNoTerminalTest, WithoutATerminalNothingIsChanged) {
  TerminalState state(-1);
  state.enter_raw_mode();
  EXPECT_EQ(state.change("x", "y"), -1);
  EXPECT_GE(state.wake_fd(), 0);
  EXPECT_EQ(terminal_size(-1), (TerminalSize{24, 80}));
}

}  // namespace
}  // namespace platform
