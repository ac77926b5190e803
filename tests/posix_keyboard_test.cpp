#include "platform/posix/posix_keyboard.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

// Real time in ticks, from the clock's creation.
class RealClock final : public Clock {
 public:
  Ticks now() const override { return ticks_of_micros((monotonic_ns() - start_) / 1000); }

 private:
  static std::uint64_t monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000u +
           static_cast<std::uint64_t>(ts.tv_nsec);
  }
  std::uint64_t start_ = monotonic_ns();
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

  PosixKeyboard& keyboard(int tty_fd) {
    keyboard_.emplace(
        tty_fd, wake_read_, clock_, [this] { ++blocks_; }, [this] { on_wake(); },
        [this] { ++beeps_; });
    return *keyboard_;
  }
  PosixKeyboard& keyboard() { return keyboard(slave_); }
  // Attached to a terminal that answers the queries as one without the kitty protocol.
  PosixKeyboard& attached() {
    type("\x1b[?62;22c");
    until_readable();
    keyboard().attach();
    EXPECT_EQ(sent("\x1b[?u\x1b[c"), "\x1b[?u\x1b[c");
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
  // What the keyboard has written to the terminal: `expected` bytes, waited for, and
  // whatever else came with them.
  std::string sent(std::size_t expected) {
    std::string text;
    pollfd fd{master_, POLLIN, 0};
    while (::poll(&fd, 1, text.size() < expected ? 5000 : 20) == 1 && (fd.revents & POLLIN)) {
      char buffer[256];
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
  }
  std::string sent(std::string_view expected) { return sent(expected.size()); }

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
  RealClock clock_;
  std::optional<PosixKeyboard> keyboard_;
  int blocks_ = 0;
  int wakes_ = 0;
  int beeps_ = 0;
  std::function<void()> wake_action_;
};

using Presses = std::vector<KeyPress>;

TEST_F(PosixKeyboardTest, TerminalWithoutTheKittyProtocolIsLeftAsItWas) {
  type("ab\x1b[?62;22c");
  until_readable();
  keyboard().attach();
  EXPECT_EQ(sent("\x1b[?u\x1b[c"), "\x1b[?u\x1b[c");
  EXPECT_FALSE(keyboard_->kitty_protocol());
  EXPECT_EQ(keyboard_->restore_sequence(), "");
  EXPECT_EQ(wait(std::nullopt), (Presses{KeyPress::character('a'), KeyPress::character('b')}));
  keyboard_->detach();
  EXPECT_EQ(sent(""), "");
}

TEST_F(PosixKeyboardTest, KittyProtocolIsPushedAndPopped) {
  type(
      "x\x1b[?0u"
      "y\x1b[?62;22c"
      "z");
  until_readable();
  keyboard().attach();
  EXPECT_EQ(sent("\x1b[?u\x1b[c\x1b[>29u"), "\x1b[?u\x1b[c\x1b[>29u");
  EXPECT_TRUE(keyboard_->kitty_protocol());
  EXPECT_EQ(keyboard_->restore_sequence(), "\x1b[<u");
  EXPECT_EQ(keyboard_->resume_sequence(), "\x1b[>29u");
  // Keys typed around the replies are all kept, in order.
  EXPECT_EQ(wait(std::nullopt), (Presses{KeyPress::character('x'), KeyPress::character('y'),
                                         KeyPress::character('z')}));
  type("\x1b[57441;2u");
  EXPECT_EQ(wait(std::nullopt), Presses{KeyPress::modifier(kShift)});
  keyboard_->detach();
  EXPECT_EQ(sent("\x1b[<u"), "\x1b[<u");
  EXPECT_EQ(keyboard_->restore_sequence(), "");
  keyboard_->detach();
  EXPECT_EQ(sent(""), "");
}

TEST_F(PosixKeyboardTest, AFlagsReplyAfterTheAttributesIsNotTheKittyProtocol) {
  type("\x1b[?62c\x1b[?0u");
  until_readable();
  keyboard().attach();
  EXPECT_FALSE(keyboard_->kitty_protocol());
}

TEST_F(PosixKeyboardTest, SilentTerminalEndsTheQueryWaitWithoutThePush) {
  keyboard().attach();
  EXPECT_FALSE(keyboard_->kitty_protocol());
  EXPECT_EQ(sent("\x1b[?u\x1b[c"), "\x1b[?u\x1b[c");
}

TEST_F(PosixKeyboardTest, DecodesWhatIsTyped) {
  attached();
  type("\x1b[1;5D\xc3\xa9\x7f\x08\r");
  EXPECT_EQ(wait(std::nullopt),
            (Presses{KeyPress::named(NamedKey::kLeft, kCtrl), KeyPress::character(0x82),
                     KeyPress::character(8), KeyPress::character(0x7F), KeyPress::character(13)}));
  EXPECT_GT(blocks_, 0);  // output was shown before the wait blocked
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
  EXPECT_EQ(wait(clock_.now() + 4), Presses{});
  EXPECT_EQ(beeps_, 1);
}

TEST_F(PosixKeyboardTest, DeadlineEndsAWaitWithoutKeys) {
  attached();
  const Ticks deadline = clock_.now() + 3;
  EXPECT_EQ(wait(deadline), Presses{});
  EXPECT_GE(clock_.now(), deadline);
}

TEST_F(PosixKeyboardTest, DeadlineAlreadyReachedTakesWhatIsThereWithoutBlocking) {
  attached();
  const int blocks_before = blocks_;
  EXPECT_EQ(wait(clock_.now()), Presses{});
  type("q");
  until_readable();
  EXPECT_EQ(wait(clock_.now()), Presses{KeyPress::character('q')});
  EXPECT_EQ(blocks_, blocks_before);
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
  PosixKeyboard keyboard(slave_, wake_read_, clock_, nullptr, nullptr, nullptr);
  ASSERT_EQ(::write(wake_write_, "W", 1), 1);
  std::vector<KeyPress> presses;
  keyboard.wait_presses(clock_.now() + 2, presses);
  pollfd fd{wake_read_, POLLIN, 0};
  EXPECT_EQ(::poll(&fd, 1, 0), 0);
}

TEST_F(PosixKeyboardTest, HangUpLosesTheKeyboard) {
  attached();
  ::close(master_);
  master_ = -1;
  const Ticks deadline = clock_.now() + 2;
  EXPECT_EQ(wait(deadline), Presses{});
  EXPECT_GE(clock_.now(), deadline);
  EXPECT_THROW(wait(std::nullopt), KeyboardLost);
}

TEST_F(PosixKeyboardTest, NoTerminalSleepsUntilTheDeadlineOrIsLost) {
  keyboard(-1).attach();
  const Ticks deadline = clock_.now() + 2;
  EXPECT_EQ(wait(deadline), Presses{});
  EXPECT_GE(clock_.now(), deadline);
  EXPECT_THROW(wait(std::nullopt), KeyboardLost);
  EXPECT_EQ(keyboard_->restore_sequence(), "");
}

}  // namespace
}  // namespace platform
