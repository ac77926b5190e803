/*
 * Runs the whole program on a simulated platform and checks what a user or a batch job would see:
 * the exit code, the screen rows, the keys left over and the redirected output. Input is queued
 * before the run, since the run returns only when the program has ended; keys meant for later
 * carry a time on the simulated clock. The first key or byte answers the title screen, which is
 * why typed input here begins with an "x" that never shows up in the rows. Screen tests compare
 * trimmed rows, while stream tests compare the complete output byte for byte, title included.
 */
#include "calculator/main_flow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lifecycle/program.h"
#include "platform/simulated/simulated_platform.h"
#include "tests/title_text.h"

namespace calculator {
namespace {

using platform::KeyPress;

constexpr char kCtrlC = '\x03';

// The whole program on the simulated host.
int run_program(platform::SimulatedPlatform& sim) {
  platform::Platform host = sim.platform();
  // MainFlow is built on the console handed to the callback, so it lives only as long as that
  // call. The returned value is the program's exit code.
  return lifecycle::start_program(host, [](console::Console& c) { MainFlow(c).run(); });
}

class MainFlowTest : public ::testing::Test {
 protected:
  int run() { return run_program(sim_); }

  // Rows count from 1, and the tests look at rows up to 25.
  std::string row(int r) const { return sim_.screen.trimmed_row(r); }
  // Rows first to last, trailing blanks removed.
  std::vector<std::string> rows(int first, int last) const {
    std::vector<std::string> text;
    for (int r = first; r <= last; ++r) text.push_back(row(r));
    return text;
  }
  std::vector<std::string> blank_rows(int first, int last) const {
    // Both ends are included, so 11 to 25 gives 15 empty strings. A last row more than one below
    // the first would turn into a huge size in the cast.
    return std::vector<std::string>(static_cast<std::size_t>(last - first + 1));
  }

  // GoogleTest builds a new fixture for each test, so no keys, screen or clock carry over. Tests
  // that loop over cases make their own simulated platform per case for the same reason.
  platform::SimulatedPlatform sim_;
};

TEST_F(MainFlowTest, CalculationOfFourNumbers) {
  // After the title key come the count, four numbers and the answer. The mean is 10 / 4 = 2.5; the
  // squared deviations 2.25 + 0.25 + 0.25 + 2.25 add up to 5, and 5 / 4 = 1.25, so the division is
  // by the count, not by the count less one.
  sim_.keyboard.type("x4\r1\r2\r3\r4\rn\r");
  EXPECT_EQ(run(), 0);
  const std::vector<std::string> expected = {
      "how many numbers? 4", "number: 1",         "number: 2",
      "number: 3",           "number: 4",         "",
      "mean =  2.5",         "variation =  1.25", "standard deviatoin =  1.118034",
      "run again(y/n)? n",
  };
  EXPECT_EQ(rows(1, 10), expected);
  EXPECT_EQ(rows(11, 25), blank_rows(11, 25));
  // Each result is its label, the sign blank, the digits and one blank.
  EXPECT_EQ(sim_.screen.row(7).substr(0, 12), "mean =  2.5 ");
  // Output is not redirected here, so the text goes to the screen and the stream stays empty.
  EXPECT_EQ(sim_.streams.output(), "");
}

TEST_F(MainFlowTest, CountOutOfRangePausesThenAsksAgain) {
  for (const std::string count : {"11", "12", "32767"}) {
    SCOPED_TRACE(count);
    platform::SimulatedPlatform sim;
    sim.keyboard.type("x" + count + "\r");
    std::vector<std::string> during_pause;
    platform::Ticks pause_start = 0;
    // The observer sees the screen while the program is waiting, which no check after the run
    // could do, as the pause text is gone by then. A wait without a deadline, or with one already
    // reached, is passed over. Once five rows are stored the list is no longer empty, so only the
    // first timed wait is recorded; if none came, the comparison after the run would fail.
    sim.keyboard.set_wait_observer([&](std::optional<platform::Ticks> deadline) {
      if (deadline && during_pause.empty() && *deadline > sim.clock.now()) {
        for (int r = 1; r <= 5; ++r) during_pause.push_back(sim.screen.trimmed_row(r));
        pause_start = sim.clock.now();
        EXPECT_EQ(*deadline - pause_start, 18u);
        EXPECT_EQ(sim.screen.cursor().row, 4);
      }
    });
    // The time is in milliseconds: in the next test a key at 300 leaves the clock at 300000
    // microseconds. The 0 then ends the program at the repeated prompt, which is back on row 1
    // with the error text cleared away.
    sim.keyboard.type_at(2000, "0\r");
    EXPECT_EQ(run_program(sim), 0);
    const std::vector<std::string> expected = {"how many numbers? " + count, "Number out of range",
                                               "Redo from start", "", ""};
    EXPECT_EQ(during_pause, expected);
    EXPECT_EQ(sim.screen.trimmed_row(1), "how many numbers? 0");
    EXPECT_EQ(sim.screen.trimmed_row(2), "");
  }
}

TEST_F(MainFlowTest, KeyDuringThePauseStartsTheNextEntry) {
  sim_.keyboard.type("x32767\r");
  sim_.keyboard.type_at(300, "\r");  // Enter during the pause: an empty count ends the program
  EXPECT_EQ(run(), 0);
  // The run ends at the very moment Enter arrives, so the key cuts the pause short and is also
  // kept as the answer to the next prompt.
  EXPECT_EQ(sim_.clock.micros(), 300000u);
  EXPECT_EQ(rows(1, 2), (std::vector<std::string>{"how many numbers?", ""}));
}

TEST_F(MainFlowTest, ExitsAtTheCountPrompt) {
  for (const char* keys : {"x0\r", "x\r", "x   \r"}) {
    SCOPED_TRACE(keys);
    platform::SimulatedPlatform sim;
    sim.keyboard.type(keys);
    EXPECT_EQ(run_program(sim), 0);
    EXPECT_EQ(sim.screen.trimmed_row(2), "");
    // Nothing left over means the program read up to the final Enter and did not stop earlier.
    EXPECT_EQ(sim.keyboard.pending(), 0u);
  }
}

TEST_F(MainFlowTest, NegativeCountShowsThreeZeros) {
  // Unlike 0, a count of -3 does not end the program: it skips the number prompts, shows zero
  // results and still asks whether to run again.
  sim_.keyboard.type("x-3\rn\r");
  EXPECT_EQ(run(), 0);
  const std::vector<std::string> expected = {
      "how many numbers? -3", "", "mean =  0", "variation =  0", "standard deviatoin =  0",
      "run again(y/n)? n"};
  EXPECT_EQ(rows(1, 6), expected);
}

TEST_F(MainFlowTest, MinusOneEndsAtOnce) {
  // The -1 comes as the second of three numbers; the blank row 4 shows that neither a third prompt
  // nor a result follows.
  sim_.keyboard.type("x3\r2\r-1\r");
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(rows(1, 4),
            (std::vector<std::string>{"how many numbers? 3", "number: 2", "number: -1", ""}));
}

// From one number to the highest count, ten (eleven is out of range: below).
TEST_F(MainFlowTest, CountsAtTheEdgesOfTheRange) {
  // The keys include the title key. The rows start at screen row 1, and the closing empty string
  // checks that nothing stands below the last prompt.
  struct Case {
    const char* keys;
    std::vector<std::string> rows;
  };
  // A single number has variation 0, as the divisor is the count, 1. For 1 to 10 the squared
  // deviations add up to 82.5, so the variation is 82.5 / 10 = 8.25 and its root 2.872281.
  const Case cases[] = {
      {"x1\r-7\rn\r",
       {"how many numbers? 1", "number: -7", "", "mean = -7", "variation =  0",
        "standard deviatoin =  0", "run again(y/n)? n", ""}},
      {"x10\r1\r2\r3\r4\r5\r6\r7\r8\r9\r10\rn\r",
       {"how many numbers? 10", "number: 1", "number: 2", "number: 3", "number: 4", "number: 5",
        "number: 6", "number: 7", "number: 8", "number: 9", "number: 10", "", "mean =  5.5",
        "variation =  8.25", "standard deviatoin =  2.872281", "run again(y/n)? n", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    platform::SimulatedPlatform sim;
    sim.keyboard.type(c.keys);
    EXPECT_EQ(run_program(sim), 0);
    std::vector<std::string> shown;
    for (int r = 1; r <= static_cast<int>(c.rows.size()); ++r) {
      shown.push_back(sim.screen.trimmed_row(r));
    }
    EXPECT_EQ(shown, c.rows);
    EXPECT_EQ(sim.keyboard.pending(), 0u);
  }
}

// Only -1 ends the program: every other negative number is a number like any other.
TEST_F(MainFlowTest, NegativeNumbersOtherThanMinusOneAreNumbers) {
  struct Case {
    const char* numbers;
    const char* mean;
    const char* variance;
    const char* std_dev;
  };
  // For -2 and 4 the mean is 1 and both deviations are 3, giving 9 and 3. Twice -32768 adds up to
  // -65536, which a signed 16-bit total could not hold, yet the mean must come out exact.
  const Case cases[] = {
      {"-2\r4\r", "mean =  1", "variation =  9", "standard deviatoin =  3"},
      {"-32768\r-32768\r", "mean = -32768", "variation =  0", "standard deviatoin =  0"},
      {"-5\r-3\r", "mean = -4", "variation =  1", "standard deviatoin =  1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.numbers);
    platform::SimulatedPlatform sim;
    // The numbers alone differ between cases; the title key, the count 2 and the final "n" are
    // added here. Rows 1 to 3 hold the prompts, so the results begin on row 5 after a blank one.
    sim.keyboard.type(std::string("x2\r") + c.numbers + "n\r");
    EXPECT_EQ(run_program(sim), 0);
    EXPECT_EQ(sim.screen.trimmed_row(4), "");
    EXPECT_EQ(sim.screen.trimmed_row(5), c.mean);
    EXPECT_EQ(sim.screen.trimmed_row(6), c.variance);
    EXPECT_EQ(sim.screen.trimmed_row(7), c.std_dev);
    EXPECT_EQ(sim.screen.trimmed_row(8), "run again(y/n)? n");
  }
}

TEST_F(MainFlowTest, EntriesAreRoundedBeforeTheExitTest) {
  // If -0.5 counted as -1, the second prompt would never appear. It does, and -1.2 then rounds to
  // -1 and ends the program before any result. The rows keep the entries as typed, not rounded.
  sim_.keyboard.type("x2\r-0.5\r-1.2\r");
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(rows(1, 4),
            (std::vector<std::string>{"how many numbers? 2", "number: -0.5", "number: -1.2", ""}));
}

TEST_F(MainFlowTest, RunAgainAnswers) {
  struct Case {
    const char* answer;
    bool again;
  };
  // Only a single y, in either case and with leading blanks allowed, starts another round; "yes"
  // does not.
  const Case cases[] = {{"y", true},  {"Y", true},    {"  y", true}, {"n", false},
                        {"N", false}, {"yes", false}, {"", false},   {"x", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    platform::SimulatedPlatform sim;
    sim.keyboard.type(std::string("x1\r5\r") + c.answer + "\r");
    // A further round needs its own way out, so the 0 is typed only where one is expected. Row 1
    // then tells which round was the last.
    if (c.again) sim.keyboard.type("0\r");
    EXPECT_EQ(run_program(sim), 0);
    EXPECT_EQ(sim.keyboard.pending(), 0u);
    EXPECT_EQ(sim.screen.trimmed_row(1), c.again ? "how many numbers? 0" : "how many numbers? 1");
  }
}

TEST_F(MainFlowTest, SecondCalculationStartsOnAClearedScreen) {
  // The first calculation fills eight rows and the second only seven, so row 8 would still show
  // the first "run again" line if the screen were not cleared.
  sim_.keyboard.type("x2\r1\r2\ry\r1\r7\rn\r");
  EXPECT_EQ(run(), 0);
  const std::vector<std::string> expected = {
      "how many numbers? 1",     "number: 7",         "", "mean =  7", "variation =  0",
      "standard deviatoin =  0", "run again(y/n)? n", ""};
  EXPECT_EQ(rows(1, 8), expected);
}

TEST_F(MainFlowTest, BreakDuringAnEntry) {
  // The keys "more" are already typed when the break comes, and must not count as the key that
  // returns to the system. Had the "m" been taken for it, the later "k" would still be pending at
  // the end.
  sim_.keyboard.type(std::string("x12") + kCtrlC + "more");
  sim_.keyboard.press_at(5000, KeyPress::character('k'));
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(rows(1, 3), (std::vector<std::string>{"how many numbers? 12*Break*",
                                                  "Hit any key to return to system", ""}));
  EXPECT_EQ(sim_.screen.cursor().row, 3);
  EXPECT_EQ(sim_.keyboard.pending(), 0u);
}

TEST_F(MainFlowTest, RedirectedInputEndingInTheCountEntry) {
  // The input stops after "12" without a line end. The error message goes to the screen, as only
  // the input is redirected, and the exit code is still 0.
  sim_.streams.redirect_input("x12");
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(rows(1, 3),
            (std::vector<std::string>{"how many numbers? 12",
                                      "Input past end of file in module KORV_2   at address "
                                      "0F5C:02B6",
                                      ""}));
  EXPECT_EQ(sim_.streams.output(), "");
}

TEST_F(MainFlowTest, RedirectedInputEndingAtTheTitleKey) {
  sim_.streams.redirect_input("");
  EXPECT_EQ(run(), 0);
  // The row fills the screen's width: 28 characters of border and prompt, 49 blanks and 3 stars
  // make 80.
  EXPECT_EQ(row(20), "***Press any key to continue" + std::string(49, ' ') + "***");
  EXPECT_EQ(row(21), std::string(80, '*'));
  EXPECT_EQ(sim_.screen.cursor().row, 21);
}

// Builds what redirected output holds before the first count prompt, so that the stream tests can
// append only their own session to it. For the key 'x' the text ends in "x" and a line end; for a
// line feed it ends in two line ends.
std::string title_transcript(char key) {
  const std::string bar(80, '*');
  std::string text = "\r\n\r\n" + bar + "\r\n" + std::string(29, '*') +
                     std::string(testing::kHeading) + std::string(30, '*') + "\r\n" + bar +
                     "\r\n\r\n\r\n";
  // Rows 4 to 21 give two lines of three stars each, 36 lines in all.
  for (int r = 4; r <= 21; ++r) text += "***\r\n***\r\n";
  for (int i = 0; i < 3; ++i) text += bar + "\r\n";
  for (std::string_view line : testing::kInstructionLines) text += std::string(line) + "\r\n";
  text += std::string(testing::kPressAnyKey) + "\r\n";
  // The key is written as a line of its own; a line feed is a line end itself.
  return text + (key == '\n' ? std::string("\r\n") : std::string(1, key)) + "\r\n";
}

// A batch through the edges of the count and negative numbers: eleven refused, ten taken, one.
TEST_F(MainFlowTest, StreamTranscriptOfTheCountsAtTheEdges) {
  sim_.streams.redirect_input("\n11\n10\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\ny\n1\n-2\nn\n");
  sim_.streams.redirect_output();
  EXPECT_EQ(run(), 0);
  // Entries read from the redirected input are echoed with CR LF, though the input has bare line
  // feeds. The blank after each result, trimmed in most screen checks, has to be present here.
  const std::string expected = title_transcript('\n') +
                               "how many numbers? 11\r\n"
                               "Number out of range\r\n"
                               "Redo from start\r\n"
                               "how many numbers? 10\r\n"
                               "number: 1\r\nnumber: 2\r\nnumber: 3\r\nnumber: 4\r\nnumber: 5\r\n"
                               "number: 6\r\nnumber: 7\r\nnumber: 8\r\nnumber: 9\r\nnumber: 10\r\n"
                               "\r\n"
                               "mean =  5.5 \r\n"
                               "variation =  8.25 \r\n"
                               "standard deviatoin =  2.872281 \r\n"
                               "run again(y/n)? y\r\n"
                               "how many numbers? 1\r\n"
                               "number: -2\r\n"
                               "\r\n"
                               "mean = -2 \r\n"
                               "variation =  0 \r\n"
                               "standard deviatoin =  0 \r\n"
                               "run again(y/n)? n\r\n";
  EXPECT_EQ(sim_.streams.output(), expected);
}

TEST_F(MainFlowTest, StreamTranscriptOfAWholeSession) {
  // The first line is empty: its line feed is the key for the title screen.
  sim_.streams.redirect_input("\nabc\n4\n1\n2\n3\n4\ny\r\n-3\r\nn\n");
  sim_.streams.redirect_output();
  EXPECT_EQ(run(), 0);
  // An entry that is no number gives an empty line before "Redo from start", where an out-of-range
  // count gives a message. The input mixes LF with CR LF, and each counts as one line end.
  const std::string expected = title_transcript('\n') +
                               "how many numbers? abc\r\n"
                               "\r\n"
                               "Redo from start\r\n"
                               "how many numbers? 4\r\n"
                               "number: 1\r\n"
                               "number: 2\r\n"
                               "number: 3\r\n"
                               "number: 4\r\n"
                               "\r\n"
                               "mean =  2.5 \r\n"
                               "variation =  1.25 \r\n"
                               "standard deviatoin =  1.118034 \r\n"
                               "run again(y/n)? y\r\n"
                               "how many numbers? -3\r\n"
                               "\r\n"
                               "mean =  0 \r\n"
                               "variation =  0 \r\n"
                               "standard deviatoin =  0 \r\n"
                               "run again(y/n)? n\r\n";
  EXPECT_EQ(sim_.streams.output(), expected);
  EXPECT_EQ(sim_.screen.to_string(), std::string(25, '\n'));  // neither handle is the console
}

// A batch file written as UTF-16LE with its byte-order mark (Windows PowerShell's `>`) gives
// the run its text gives, read in pieces of any size.
TEST(MainFlowUtf16Test, AUtf16BatchGivesTheSameRunAsItsText) {
  const std::string text = "\r\n2\r\n1\r\n2\r\nn\r\n";
  std::string utf16 = "\xFF\xFE";
  // For ASCII text the UTF-16LE form of a character is its byte followed by a zero byte, so "2"
  // becomes 32 00.
  for (const char c : text) utf16 += std::string{c, '\0'};
  std::string expected;
  {
    platform::SimulatedPlatform sim;
    sim.streams.redirect_input(text);
    sim.streams.redirect_output();
    ASSERT_EQ(run_program(sim), 0);
    expected = sim.streams.output();
  }
  // Makes sure the reference run really calculated; otherwise two runs that failed alike would
  // compare equal.
  ASSERT_NE(expected.find("mean =  1.5 \r\n"), std::string::npos);
  // Sizes 1 and 3 are not multiples of the two-byte unit, so a piece may end in the middle of a
  // character.
  for (const std::size_t read_ahead : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
    SCOPED_TRACE(read_ahead);
    platform::SimulatedPlatform sim;
    sim.streams.redirect_input(utf16);
    sim.streams.set_read_ahead(read_ahead);
    sim.streams.redirect_output();
    EXPECT_EQ(run_program(sim), 0);
    EXPECT_EQ(sim.streams.output(), expected);
  }
}

}  // namespace
}  // namespace calculator
