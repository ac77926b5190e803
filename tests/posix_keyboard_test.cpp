#include "platform/posix/posix_keyboard.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

// What attach() asks: the kitty flags, the cursor's shape, the primary attributes.
constexpr std::string_view kQuery = "\x1b[?u\x1bP$q q\x1b\\\x1b[c";

// Virtual time for the keyboard, in milliseconds and in ticks: a wait that finds nothing to
// read moves the time on by its whole timeout at once instead of sleeping. A wait without a
// timeout blocks for real, until what the test typed arrives.
class VirtualTime final : public Clock, public MillisecondClock {
 public:
  std::uint64_t now_ms() const override { return ms_; }
  Ticks now() const override { return ticks_of_micros(ms_ * 1000); }
  int poll(std::span<pollfd> fds, int timeout_ms) override {
    const int ready = ::poll(fds.data(), fds.size(), timeout_ms < 0 ? -1 : 0);
    if (timeout_ms != 0) ++blocking_polls;
    if (ready == 0) ms_ += static_cast<std::uint64_t>(timeout_ms);
    if (ready > 0 && after_ready) after_ready();
    return ready;
  }

  // Runs after a poll() that found something ready, before the keyboard reads it.
  std::function<void()> after_ready;
  // The polls that would have blocked: those with a timeout.
  int blocking_polls = 0;

 private:
  std::uint64_t ms_ = 1000;
};

// A pseudo-terminal of the test's own: the keyboard reads the slave in raw mode, the test
// types on the master and reads what the keyboard sent to the terminal.
class PosixKeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    alarm(30);  // a wait that never ends fails the run instead of hanging it
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    slave_ = ::open(ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slave_, 0);
    set_erase(0x7F);
    int pipe_fds[2];
    ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
    wake_read_ = pipe_fds[0];
    wake_write_ = pipe_fds[1];
  }
  void TearDown() override {
    alarm(0);
    keyboard_.reset();
    terminal_.reset();
    for (const int fd : {master_, slave_, wake_read_, wake_write_}) {
      if (fd >= 0) ::close(fd);
    }
  }

  void set_erase(cc_t erase) {
    termios settings{};
    ASSERT_EQ(tcgetattr(slave_, &settings), 0);
    cfmakeraw(&settings);
    settings.c_cc[VERASE] = erase;
    ASSERT_EQ(tcsetattr(slave_, TCSANOW, &settings), 0);
  }

  // The keyboard on `tty_fd` and a terminal state of its own there.
  PosixKeyboard& keyboard(int tty_fd, bool screen_shown = true) {
    keyboard_.reset();
    terminal_.emplace(tty_fd);
    keyboard_.emplace(
        *terminal_, wake_read_, time_, time_,
        PosixKeyboard::Hooks{.on_wake = [this] { on_wake(); },
                             .beep = [this] { ++beeps_; },
                             .cursor_shape = [this](int shape) { shapes_.push_back(shape); }},
        screen_shown);
    return *keyboard_;
  }
  PosixKeyboard& keyboard() { return keyboard(slave_); }
  // Attached to a terminal that answers the queries as one without the kitty protocol.
  PosixKeyboard& attached() {
    type("\x1b[?62;22c");
    until_readable();
    keyboard().attach();
    EXPECT_EQ(sent(), kQuery);
    return *keyboard_;
  }

  void type(std::string_view bytes) {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Waits (at most a few seconds) until typed bytes have reached the terminal's input.
  void until_readable() {
    pollfd fd{slave_, POLLIN, 0};
    ASSERT_EQ(::poll(&fd, 1, 5000), 1);
  }
  // What the keyboard has written to the terminal since the last look. A mark written after
  // it comes out behind it, so nothing is waited for longer than it takes to arrive.
  std::string sent() {
    constexpr char kMark = '\x01';
    EXPECT_EQ(::write(slave_, &kMark, 1), 1);
    std::string text;
    pollfd fd{master_, POLLIN, 0};
    while (text.find(kMark) == std::string::npos && ::poll(&fd, 1, 5000) == 1) {
      char buffer[256];
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(text.find(kMark), text.size() - 1) << "the mark did not come last";
    return text.substr(0, text.find(kMark));
  }

  std::vector<KeyPress> wait(std::optional<Ticks> deadline) {
    std::vector<KeyPress> presses;
    keyboard_->wait_presses(deadline, presses);
    return presses;
  }

  void on_wake() {
    ++wakes_;
    if (wake_action_) wake_action_();
  }

  int master_ = -1;
  int slave_ = -1;
  int wake_read_ = -1;
  int wake_write_ = -1;
  VirtualTime time_;
  std::optional<TerminalState> terminal_;
  std::optional<PosixKeyboard> keyboard_;
  int wakes_ = 0;
  int beeps_ = 0;
  std::vector<int> shapes_;  // the cursor shapes the terminal told
  std::function<void()> wake_action_;
};

using Presses = std::vector<KeyPress>;

TEST_F(PosixKeyboardTest, TerminalWithoutTheKittyProtocolIsLeftAsItWas) {
  type("ab\x1b[?62;22c");
  until_readable();
  keyboard().attach();
  EXPECT_EQ(sent(), kQuery);
  EXPECT_FALSE(keyboard_->kitty_protocol());
  EXPECT_EQ(wait(std::nullopt), (Presses{KeyPress::character('a'), KeyPress::character('b')}));
  keyboard_->detach();
  EXPECT_EQ(sent(), "");
  terminal_->restore();
  EXPECT_EQ(sent(), "");
}

TEST_F(PosixKeyboardTest, KittyProtocolIsPushedAndPopped) {
  type(
      "x\x1b[?0u"
      "y\x1b[?62;22c"
      "z");
  until_readable();
  keyboard().attach();
  EXPECT_EQ(sent(), kQuery);
  // Keys typed around the replies are all kept, in order.
  EXPECT_EQ(wait(std::nullopt), (Presses{KeyPress::character('x'), KeyPress::character('y'),
                                         KeyPress::character('z')}));
  EXPECT_EQ(sent(), "\x1b[>29u");
  EXPECT_TRUE(keyboard_->kitty_protocol());
  type("\x1b[57441;2u");
  EXPECT_EQ(wait(std::nullopt), Presses{KeyPress::modifier(kShift)});
  keyboard_->detach();
  EXPECT_EQ(sent(), "\x1b[<u");
  EXPECT_FALSE(keyboard_->kitty_protocol());
  keyboard_->detach();
  terminal_->restore();
  EXPECT_EQ(sent(), "");
}

// The push is a change of the terminal state: giving the terminal back pops it, once, even
// when the keyboard is never detached.
TEST_F(PosixKeyboardTest, GivingTheTerminalBackPopsThePushOnce) {
  type("\x1b[?0u\x1b[?62;22c");
  until_readable();
  keyboard().attach();
  EXPECT_EQ(wait(time_.now()), Presses{});
  EXPECT_EQ(sent(), std::string(kQuery) + "\x1b[>29u");
  terminal_->restore();
  EXPECT_EQ(sent(), "\x1b[<u");
  keyboard_->detach();
  terminal_->restore();
  EXPECT_EQ(sent(), "");
}

// Where nothing is drawn the terminal is not asked, and a reply that comes anyway is no answer.
TEST_F(PosixKeyboardTest, AKeyboardThatDoesNotAskSendsNothing) {
  keyboard(slave_, false).attach();
  type("a\x1b[?0u\x1b[?62cb");
  Presses presses;
  while (presses.size() < 2) {
    for (const KeyPress& press : wait(std::nullopt)) presses.push_back(press);
  }
  EXPECT_EQ(presses, (Presses{KeyPress::character('a'), KeyPress::character('b')}));
  EXPECT_FALSE(keyboard_->kitty_protocol());
  keyboard_->detach();
  terminal_->restore();
  EXPECT_EQ(sent(), "");
}

// The cursor's shape at start, where the terminal says it before its attributes reply.
TEST_F(PosixKeyboardTest, TheCursorShapeIsTakenFromTheAnswer) {
  struct Case {
    std::string_view typed;
    std::vector<int> shapes;
  };
  const Case cases[] = {
      {"\x1b[?0u\x1bP1$r5 q\x1b\\\x1b[?62;22c", {5}},
      {"\x1bP1$r0 q\x1b\\\x1b[?62c", {0}},
      {"\x1bP0$r\x1b\\\x1b[?62c", {}},     // the terminal does not know
      {"\x1b[?62c\x1bP1$r5 q\x1b\\", {}},  // after the attributes: no answer of ours
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.typed)));
    shapes_.clear();
    keyboard().attach();
    EXPECT_EQ(sent(), kQuery);
    type(std::string(c.typed) + "k");
    EXPECT_EQ(wait(std::nullopt), Presses{KeyPress::character('k')});
    EXPECT_EQ(shapes_, c.shapes);
    keyboard_->detach();
    terminal_->restore();
    sent();  // the flags pushed and popped, where the first case has them
  }
}

TEST_F(PosixKeyboardTest, AFlagsReplyAfterTheAttributesIsNotTheKittyProtocol) {
  type("\x1b[?62c\x1b[?0u");
  until_readable();
  keyboard().attach();
  EXPECT_EQ(wait(time_.now()), Presses{});
  EXPECT_FALSE(keyboard_->kitty_protocol());
}

// The screen is drawn at once: attach() asks and goes on, whether the terminal answers or not.
TEST_F(PosixKeyboardTest, AttachDoesNotWaitForTheAnswer) {
  for (const std::string_view answer : {"", "\x1b[?0u\x1b[?62c"}) {
    SCOPED_TRACE(::testing::PrintToString(std::string(answer)));
    type(answer);
    const std::uint64_t before = time_.now_ms();
    keyboard().attach();
    EXPECT_EQ(time_.now_ms(), before);
    EXPECT_EQ(sent(), kQuery);
    EXPECT_FALSE(keyboard_->kitty_protocol());
    pollfd fd{slave_, POLLIN, 0};
    EXPECT_EQ(::poll(&fd, 1, 0), answer.empty() ? 0 : 1) << "the answer was read";
    keyboard_->detach();
    terminal_->restore();
  }
}

// Whatever is still due at the end is taken there, up to a bound, so that none of it is left
// for a shell to read as typed text; keys typed with it go too. A flags reply taken then
// pushes nothing.
TEST_F(PosixKeyboardTest, AnswersStillDueAreTakenAtTheEnd) {
  struct Case {
    std::string_view typed;  // before detach(), not yet read
    std::uint64_t waited_ms;
  };
  const Case cases[] = {
      {"\x1b[?0u\x1b[?62;22c", 0},
      {"k\x1b[?62c", 0},
      {"\x1b[?0u", kAnswersDueMs},  // the attributes never come
      {"", kAnswersDueMs},          // a terminal that never answers
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.typed)));
    keyboard().attach();
    EXPECT_EQ(sent(), kQuery);
    type(c.typed);
    if (!c.typed.empty()) until_readable();
    const std::uint64_t before = time_.now_ms();
    keyboard_->detach();
    EXPECT_EQ(time_.now_ms() - before, c.waited_ms);
    pollfd fd{slave_, POLLIN, 0};
    EXPECT_EQ(::poll(&fd, 1, 0), 0) << "left on the terminal";
    EXPECT_FALSE(keyboard_->kitty_protocol());
    terminal_->restore();
    EXPECT_EQ(sent(), "");
  }
}

// Once the answers are in, the end reads nothing: what is typed then is the shell's.
TEST_F(PosixKeyboardTest, WithNoAnswerDueTheEndReadsNothing) {
  attached();
  EXPECT_EQ(wait(time_.now()), Presses{});
  type("q");
  until_readable();
  const std::uint64_t before = time_.now_ms();
  keyboard_->detach();
  EXPECT_EQ(time_.now_ms(), before);
  pollfd fd{slave_, POLLIN, 0};
  EXPECT_EQ(::poll(&fd, 1, 0), 1);
}

// Bytes that poll() saw can be gone by the read: a shell in the foreground took them while the
// program was stopped in its read and continued in the background. The wait goes on, keeping
// its deadline, instead of blocking in the read.
TEST_F(PosixKeyboardTest, BytesGoneBeforeTheReadDoNotBlockTheWait) {
  attached();
  EXPECT_EQ(wait(time_.now()), Presses{});
  type("k");
  until_readable();
  time_.after_ready = [this] {
    char taken[16];
    EXPECT_EQ(::read(slave_, taken, sizeof taken), 1);
  };
  const Ticks deadline = time_.now() + 2;
  EXPECT_EQ(wait(deadline), Presses{});
  EXPECT_GE(time_.now(), deadline);
  time_.after_ready = nullptr;
}

// A terminal that answers after attach() stopped waiting: the waits take the answer, with the
// keys typed around it, and the push is made then, once, as a change the end pops.
TEST_F(PosixKeyboardTest, LateAnswerIsTakenUntilTheAttributesReply) {
  struct Case {
    std::string_view typed;  // after attach() has given up waiting
    std::string_view keys;   // the characters the waits return, in order
    bool pushed;
  };
  const Case cases[] = {
      {"a\x1b[?0ub\x1b[?62;22cc", "abc", true},
      {"ab\x1b[?1u", "ab", true},  // the attributes reply may never come
      {"a\x1b[?0u\x1b[?0ub\x1b[?62c", "ab", true},
      {"a\x1b[?62;22cb", "ab", false},
      {"a\x1b[?62;22c\x1b[?0ub", "ab", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.typed)));
    keyboard().attach();
    EXPECT_EQ(sent(), kQuery);
    EXPECT_FALSE(keyboard_->kitty_protocol());
    type(c.typed);
    std::string keys;
    while (keys.size() < c.keys.size()) {
      for (const KeyPress& press : wait(std::nullopt)) keys += static_cast<char>(press.code);
    }
    for (const KeyPress& press : wait(time_.now())) keys += static_cast<char>(press.code);
    EXPECT_EQ(keys, c.keys);
    EXPECT_EQ(keyboard_->kitty_protocol(), c.pushed);
    EXPECT_EQ(sent(), c.pushed ? "\x1b[>29u" : "");
    keyboard_->detach();
    EXPECT_EQ(sent(), c.pushed ? "\x1b[<u" : "");
    terminal_->restore();
    EXPECT_EQ(sent(), "");
  }
}

// Keys typed before the late answer and already taken stay taken; the push comes with the
// answer, in a later wait.
TEST_F(PosixKeyboardTest, KeysTakenBeforeALateAnswerAreKept) {
  keyboard().attach();
  EXPECT_EQ(sent(), kQuery);
  type("xy");
  until_readable();
  EXPECT_EQ(wait(std::nullopt), (Presses{KeyPress::character('x'), KeyPress::character('y')}));
  EXPECT_EQ(sent(), "");
  type("\x1b[?0u\x1b[?62cz");
  EXPECT_EQ(wait(std::nullopt), Presses{KeyPress::character('z')});
  EXPECT_EQ(sent(), "\x1b[>29u");
  type("\x1b[57441;2u");
  EXPECT_EQ(wait(std::nullopt), Presses{KeyPress::modifier(kShift)});
  terminal_->restore();
  EXPECT_EQ(sent(), "\x1b[<u");
}

// After detach() the pop is final: an answer that comes even later pushes nothing.
TEST_F(PosixKeyboardTest, AnswerAfterDetachPushesNothing) {
  keyboard().attach();
  EXPECT_EQ(sent(), kQuery);
  keyboard_->detach();
  type("\x1b[?0u\x1b[?62c");
  until_readable();
  EXPECT_EQ(wait(time_.now() + 2), Presses{});
  EXPECT_FALSE(keyboard_->kitty_protocol());
  terminal_->restore();
  EXPECT_EQ(sent(), "");
}

TEST_F(PosixKeyboardTest, DecodesWhatIsTyped) {
  attached();
  type("\x1b[1;5D\xc3\xa9\x7f\x08\r");
  EXPECT_EQ(wait(std::nullopt),
            (Presses{KeyPress::named(NamedKey::kLeft, kCtrl), KeyPress::character(0x82),
                     KeyPress::character(8), KeyPress::character(0x7F), KeyPress::character(13)}));
}

TEST_F(PosixKeyboardTest, EraseCharacterBackspaceIsRead) {
  set_erase(0x08);
  attached();
  type("\x08\x7f");
  EXPECT_EQ(wait(std::nullopt), (Presses{KeyPress::character(8), KeyPress::character(0x7F)}));
}

TEST_F(PosixKeyboardTest, LoneEscapeArrivesAfterItsTimeout) {
  attached();
  type("\x1b");
  EXPECT_EQ(wait(std::nullopt), Presses{KeyPress::character(27)});
}

TEST_F(PosixKeyboardTest, UnmappableCharacterBeepsAndQueuesNothing) {
  attached();
  type("\xe2\x82\xac");
  until_readable();
  // The wait ends at the beep, long before its deadline, so that the bell is shown at once.
  const Ticks deadline = time_.now() + 4;
  EXPECT_EQ(wait(deadline), Presses{});
  EXPECT_EQ(beeps_, 1);
  EXPECT_LT(time_.now(), deadline);
}

TEST_F(PosixKeyboardTest, DeadlineEndsAWaitWithoutKeys) {
  attached();
  const Ticks deadline = time_.now() + 3;
  EXPECT_EQ(wait(deadline), Presses{});
  EXPECT_GE(time_.now(), deadline);
}

TEST_F(PosixKeyboardTest, DeadlineAlreadyReachedTakesWhatIsThereWithoutBlocking) {
  attached();
  const int blocking_before = time_.blocking_polls;
  EXPECT_EQ(wait(time_.now()), Presses{});
  type("q");
  until_readable();
  EXPECT_EQ(wait(time_.now()), Presses{KeyPress::character('q')});
  EXPECT_EQ(time_.blocking_polls, blocking_before);
}

TEST_F(PosixKeyboardTest, WakeUpPipeIsLeftToOnWake) {
  attached();
  wake_action_ = [this] {
    char events[8];
    EXPECT_EQ(::read(wake_read_, events, sizeof events), 2);  // the owner's events, all there
    type("k");
  };
  ASSERT_EQ(::write(wake_write_, "WC", 2), 2);
  EXPECT_EQ(wait(std::nullopt), Presses{KeyPress::character('k')});
  EXPECT_EQ(wakes_, 1);
}

TEST_F(PosixKeyboardTest, WakeUpPipeWithoutOnWakeIsReadByTheWait) {
  TerminalState terminal(slave_);
  PosixKeyboard keyboard(terminal, wake_read_, time_, time_, {});
  ASSERT_EQ(::write(wake_write_, "W", 1), 1);
  std::vector<KeyPress> presses;
  keyboard.wait_presses(time_.now() + 2, presses);
  pollfd fd{wake_read_, POLLIN, 0};
  EXPECT_EQ(::poll(&fd, 1, 0), 0);
}

TEST_F(PosixKeyboardTest, HangUpLosesTheKeyboard) {
  attached();
  ::close(master_);
  master_ = -1;
  const Ticks deadline = time_.now() + 2;
  EXPECT_EQ(wait(deadline), Presses{});
  EXPECT_GE(time_.now(), deadline);
  EXPECT_THROW(wait(std::nullopt), KeyboardLost);
}

TEST_F(PosixKeyboardTest, NoTerminalSleepsUntilTheDeadlineOrIsLost) {
  keyboard(-1).attach();
  const Ticks deadline = time_.now() + 2;
  EXPECT_EQ(wait(deadline), Presses{});
  EXPECT_GE(time_.now(), deadline);
  EXPECT_THROW(wait(std::nullopt), KeyboardLost);
  EXPECT_FALSE(keyboard_->kitty_protocol());
}

}  // namespace
}  // namespace platform
