/*
 * Runs the two keyboard waits, read_key and sleep_seconds, on a simulated host whose clock moves
 * only in simulation, so wait times can be compared exactly. Tests schedule keys at absolute
 * milliseconds, call a wait, then check the clock and what is still queued. Both waits share the
 * console's type-ahead: a character key that ends a pause stays there for the next read_key.
 */
#include "console/keyboard_waits.h"

#include <gtest/gtest.h>

#include "lifecycle/ends/program_end.h"
#include "platform/simulated/simulated_platform.h"

namespace console {
namespace {

using platform::KeyPress;
using platform::NamedKey;

class KeyboardWaitsTest : public ::testing::Test {
 protected:
  // Built on first use, so a test can redirect the streams before the console exists.
  Console& console() {
    if (!console_) console_.emplace(host_);
    return *console_;
  }
  platform::Ticks ticks() const { return sim_.clock.now(); }

  platform::SimulatedPlatform sim_;
  // Made from sim_, so it must be declared after it; console_ comes last and is destroyed first.
  platform::Platform host_ = sim_.platform();
  std::optional<Console> console_;
};

TEST_F(KeyboardWaitsTest, ReadKeyTakesTheFirstCharacterKey) {
  sim_.keyboard.press(KeyPress::named(NamedKey::kF1));
  sim_.keyboard.press(KeyPress::named(NamedKey::kLeft));
  sim_.keyboard.press(KeyPress::modifier(platform::kShift));
  sim_.keyboard.type("a");
  sim_.keyboard.type_at(100, std::string(1, '\x03'));
  sim_.keyboard.type_at(200, "\r");
  EXPECT_EQ(read_key(console()), "a");
  EXPECT_EQ(ticks(), 0u);  // typed ahead: no wait
  EXPECT_EQ(read_key(console()), "\x03");
  EXPECT_EQ(read_key(console()), "\r");
}

TEST_F(KeyboardWaitsTest, ReadKeyFromARedirectedInputReturnsEveryByteThenEnds) {
  // The explicit length keeps the zero byte, which would otherwise end the string after "A".
  sim_.streams.redirect_input(std::string("A\0", 2));
  EXPECT_EQ(read_key(console()), "A");
  EXPECT_EQ(read_key(console()), std::string(1, '\0'));
  try {
    read_key(console());
    FAIL() << "the end of input should end the program";
  } catch (const lifecycle::ProgramEnd& end) {
    EXPECT_EQ(end.kind, lifecycle::ProgramEnd::Kind::kEnd);
  }
}

TEST(PauseTicksTest, LimitsInTicks) {
  // Expected values are seconds times 18.2, rounded to the nearest tick: 3 gives 54.6, so 55.
  const std::pair<std::int32_t, platform::Ticks> cases[] = {
      {1, 18}, {2, 36}, {3, 55}, {4, 73}, {5, 91}, {60, 1092}, {131071, 2385492}};
  for (auto [seconds, expected] : cases) EXPECT_EQ(pause_ticks(seconds), expected) << seconds;
  // No value means a pause without a limit, which only a key ends.
  for (std::int32_t seconds : {0, -5, 131072}) EXPECT_EQ(pause_ticks(seconds), std::nullopt);
}

TEST_F(KeyboardWaitsTest, PauseRunsItsTicksWithoutAKey) {
  sim_.clock.advance(1234);  // pauses count from wherever the clock stands
  for (std::int32_t seconds : {1, 2, 3, 5, 60}) {
    const platform::Ticks start = ticks();
    sleep_seconds(console(), seconds);
    EXPECT_EQ(ticks() - start, *pause_ticks(seconds)) << seconds;
  }
}

TEST_F(KeyboardWaitsTest, KeyDuringThePauseEndsItAndStaysQueued) {
  sim_.keyboard.type_at(300, "7");
  sleep_seconds(console(), 1);
  EXPECT_EQ(sim_.clock.micros(), 300000u);
  EXPECT_EQ(read_key(console()), "7");
}

// A character typed as text is a character key to both waits: a heart typed at the title is the
// key 3, which the key wait takes as any key; typed during a pause it ends the pause and stays
// queued for the entry that follows, still a heart.
TEST_F(KeyboardWaitsTest, TextOfAControlCodeIsACharacterKeyToBothWaits) {
  sim_.keyboard.press(KeyPress::text(0x03));
  EXPECT_EQ(read_key(console()), "\x03");
  sim_.keyboard.press_at(200, KeyPress::text(0x15));
  sleep_seconds(console(), 1);
  EXPECT_EQ(sim_.clock.micros(), 200000u);
  // Compares the whole key press, not just its code: 0x15 as a plain character is Ctrl+U, which
  // erases an entry.
  EXPECT_EQ(console().type_ahead.take(), KeyPress::text(0x15));
}

// A modifier ends the wait but never enters the type-ahead, so there is nothing for a later read
// to take.
TEST_F(KeyboardWaitsTest, ShiftAloneEndsThePauseAndLeavesNothingQueued) {
  sim_.keyboard.press_at(250, KeyPress::modifier(platform::kShift));
  sleep_seconds(console(), 5);
  EXPECT_EQ(sim_.clock.micros(), 250000u);
  EXPECT_FALSE(console().type_ahead.waiting());
}

TEST_F(KeyboardWaitsTest, KeyTypedBeforeThePauseDoesNotShortenIt) {
  sim_.keyboard.type("x");
  console().type_ahead.waiting();  // the key is in the type-ahead before the pause
  sleep_seconds(console(), 1);
  EXPECT_EQ(ticks(), 18u);
  EXPECT_EQ(read_key(console()), "x");
}

TEST_F(KeyboardWaitsTest, NoLimitWaitsForAKey) {
  for (std::int32_t seconds : {0, -5}) {
    SCOPED_TRACE(seconds);
    // An hour past the current time; the second round starts where the first left the clock.
    const std::uint64_t at = sim_.clock.micros() / 1000 + 3600 * 1000;
    sim_.keyboard.type_at(at, "k");
    sleep_seconds(console(), seconds);
    EXPECT_EQ(sim_.clock.micros(), at * 1000);
    EXPECT_EQ(read_key(console()), "k");
  }
}

TEST_F(KeyboardWaitsTest, AKeyComesFromTheKeyboardEvenWithRedirectedInput) {
  sim_.streams.redirect_input("9\r");
  sim_.keyboard.type_at(100, "q");
  sleep_seconds(console(), 1);
  EXPECT_EQ(sim_.clock.micros(), 100000u);
  // Both bytes of "9\r" are still unread, so it was the q at 100 ms that ended the pause.
  EXPECT_EQ(sim_.streams.input_left(), 2u);
}

}  // namespace
}  // namespace console
