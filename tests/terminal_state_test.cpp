#include "platform/posix/terminal_state.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/posix/terminal_probe.h"

namespace platform {
namespace {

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

  std::string written() {
    std::string bytes;
    char buffer[4096];
    ssize_t n;
    while ((n = read(master_, buffer, sizeof buffer)) > 0)
      bytes.append(buffer, static_cast<std::size_t>(n));
    return bytes;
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

// Stop signals reach only a job whose group has a parent elsewhere in its session, as under
// a shell with job control. So the child here is a small shell: it leads the session and runs
// the program as a job in the foreground, telling the test its pid and when it stops.
TEST_F(TerminalStateTest, StopRestoresAndContinueMakesTheChangesAgain) {
  int ready[2], go[2], report[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  ASSERT_EQ(pipe(report), 0);
  const pid_t shell = fork();
  if (shell == 0) {
    setsid();
    ioctl(slave_, TIOCSCTTY, 0);
    signal(SIGTTOU, SIG_IGN);
    const pid_t job = fork();
    if (job == 0) {
      setpgid(0, 0);
      signal(SIGTTOU, SIG_DFL);
      child_side(ready[1], go[0], [](TerminalState& state) {
        expect_event_then_exit(state, &TerminalState::Events::continued);
      });
      _exit(0);
    }
    setpgid(job, job);
    tcsetpgrp(slave_, job);
    if (write(report[1], &job, sizeof job) != sizeof job) _exit(3);
    int status = 0;
    while (waitpid(job, &status, WUNTRACED) == job && WIFSTOPPED(status)) {
      if (write(report[1], "S", 1) != 1) _exit(3);
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 9);
  }
  pid_t job = 0;
  ASSERT_EQ(read(report[0], &job, sizeof job), static_cast<ssize_t>(sizeof job));
  parent_side(ready[0], go[1]);
  written();

  kill(job, SIGTSTP);
  char stopped_mark = 0;
  ASSERT_EQ(read(report[0], &stopped_mark, 1), 1);
  EXPECT_EQ(stopped_mark, 'S');
  termios stopped{};
  tcgetattr(slave_, &stopped);
  EXPECT_TRUE(same_settings(stopped, before_)) << "stopped with the terminal still raw";
  EXPECT_NE(written().find("\x1b[?7h"), std::string::npos);

  kill(job, SIGCONT);
  const int status = wait_child(shell);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  expect_restored("after the stop");
  for (int fd : {ready[0], ready[1], go[0], go[1], report[0], report[1]}) close(fd);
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

TEST(TerminalStateNoTerminalTest, WithoutATerminalNothingIsChanged) {
  TerminalState state(-1);
  state.enter_raw_mode();
  EXPECT_EQ(state.change("x", "y"), -1);
  EXPECT_GE(state.wake_fd(), 0);
  EXPECT_EQ(terminal_size(-1), (TerminalSize{24, 80}));
}

}  // namespace
}  // namespace platform
