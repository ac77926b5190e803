/*
 * Checks how numbers and texts are read at a console prompt, by running `input_integer` and
 * `input_string` against a simulated platform. Keystrokes or a redirected input are queued first,
 * then the input functions consume them, and the tests compare the returned values, the screen
 * rows, the cursor and the bytes of standard output. An entry that is refused is followed by
 * messages and the same prompt again, so one call may use up several queued entries. The fixture
 * covers the keyboard cases, while the free-standing tests build their own platform for each
 * variant.
 */
#include "console/line_input.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/simulated/simulated_platform.h"

namespace console {
namespace {

using platform::KeyPress;

constexpr lifecycle::Location kHere{0x0F00, 0x0042};

class LineInputTest : public ::testing::Test {
 protected:
  // Builds the console on first use, so a test can still change `sim_`, for example redirect its
  // output, before the console exists. Later calls return the same object, which keeps the cursor
  // and screen state going through the test.
  Console& console() {
    if (!console_) console_.emplace(host_);
    return *console_;
  }
  // Each entry typed 100 ms after the one before and ended with Enter.
  void type_entries(const std::vector<std::string>& entries) {
    for (const std::string& entry : entries) {
      // The clock is advanced before use and kept in the fixture, so the first entry is due at 100
      // ms, the second at 200 ms, and a second call would carry on from there rather than overlap.
      sim_.keyboard.type_at(next_ms_ += 100, entry + "\r");
    }
  }
  std::int16_t integer(std::string_view prompt, bool question_mark) {
    return input_integer(console(), prompt, question_mark, kHere);
  }
  std::string text(std::string_view prompt, bool question_mark) {
    return input_string(console(), prompt, question_mark, kHere);
  }
  std::string row(int r) const { return sim_.screen.trimmed_row(r); }
  // Both ends are included and rows count from 1. Trailing blanks are trimmed, so a prompt
  // answered with Enter alone is expected as "run again(y/n)?" without its last space.
  std::vector<std::string> rows(int first, int last) const {
    std::vector<std::string> result;
    for (int r = first; r <= last; ++r) result.push_back(row(r));
    return result;
  }
  ScreenPosition cursor() { return console().screen.cursor_position(); }

  // Declaration order matters: `host_` is initialized from `sim_`, and `console_` is built on
  // `host_`. Members are destroyed in reverse, so the console goes before what it was built on.
  platform::SimulatedPlatform sim_;
  platform::Platform host_ = sim_.platform();
  std::optional<Console> console_;
  std::uint64_t next_ms_ = 0;
};

using Rows = std::vector<std::string>;

TEST_F(LineInputTest, AcceptedEntriesFollowEachOtherRowByRow) {
  type_entries({"3", "  42  ", "-7"});
  console().screen.set_cursor(5, 1);
  EXPECT_EQ(integer("how many numbers", true), 3);
  EXPECT_EQ(integer("number: ", false), 42);
  EXPECT_EQ(integer("number: ", false), -7);
  EXPECT_EQ(rows(5, 8), (Rows{"how many numbers? 3", "number:   42", "number: -7", ""}));
  // The prompt fills columns 1 to 16, so offset 16 is where the question mark, one space and the
  // answer must stand.
  EXPECT_EQ(sim_.screen.row(5).substr(16, 3), "? 3");
  EXPECT_EQ(cursor(), (ScreenPosition{8, 1}));
}

TEST_F(LineInputTest, ARefusedEntryShowsAnEmptyRowAndRedoFromStart) {
  type_entries({"abc", "5"});
  console().screen.set_cursor(3, 1);
  EXPECT_EQ(integer("how many numbers", true), 5);
  EXPECT_EQ(rows(3, 7),
            (Rows{"how many numbers? abc", "", "Redo from start", "how many numbers? 5", ""}));
  EXPECT_EQ(cursor(), (ScreenPosition{7, 1}));
}

// One call consumes all four entries. 99999 is above 32767, the largest 16-bit value, and 40000%
// fails as a type mismatch; each gets its own message before the redo line. The trailing comma in
// "12," gets the redo line alone, and 1.5E1 is accepted as 15.
TEST_F(LineInputTest, OverflowAndTypeMismatchComeBeforeRedoFromStart) {
  type_entries({"99999", "40000%", "12,", "1.5E1"});
  console().screen.set_cursor(1, 1);
  EXPECT_EQ(integer("number: ", false), 15);
  EXPECT_EQ(rows(1, 13), (Rows{
                             "number: 99999",
                             "",
                             "Overflow",
                             "Redo from start",
                             "number: 40000%",
                             "",
                             "Type mismatch",
                             "Redo from start",
                             "number: 12,",
                             "",
                             "Redo from start",
                             "number: 1.5E1",
                             "",
                         }));
}

TEST_F(LineInputTest, RefusalsAtTheBottomScrollTheWindow) {
  type_entries({"x", "7"});
  console().screen.set_cursor(24, 1);
  EXPECT_EQ(integer("number: ", false), 7);
  // Starting on row 24, four line ends each scroll once: after "x", after the empty row, after the
  // redo line and after "7". The first prompt therefore moves from row 24 to row 20.
  EXPECT_EQ(sim_.screen.scrolls(), 4);
  EXPECT_EQ(rows(20, 24), (Rows{"number: x", "", "Redo from start", "number: 7", ""}));
  EXPECT_EQ(cursor(), (ScreenPosition{24, 1}));
}

// Four entries serve three calls, since the bare comma in "y,n" makes the first call ask again.
// Outer blanks are dropped from the result but stay on the screen, an empty entry is a valid empty
// text, and quotes let the comma through without being returned.
TEST_F(LineInputTest, Texts) {
  type_entries({"y,n", "  yes  ", "", "\"y,n\""});
  console().screen.set_cursor(1, 1);
  EXPECT_EQ(text("run again(y/n)", true), "yes");
  EXPECT_EQ(text("run again(y/n)", true), "");
  EXPECT_EQ(text("", false), "y,n");
  EXPECT_EQ(rows(1, 7), (Rows{"run again(y/n)? y,n", "", "Redo from start", "run again(y/n)?   yes",
                              "run again(y/n)?", "\"y,n\"", ""}));
}

// A prompt and its question mark go out joined as one text, a long prompt in two: either way
// the screen and the standard output are those of the whole text written at once.
TEST(PromptTest, TheQuestionMarkJoinedOrNotAsOneText) {
  struct Outcome {
    std::string screen;
    ScreenPosition cursor;
    std::string output;
  };
  // Every run gets a fresh platform and console, so the two outcomes differ only by how the prompt
  // was passed. The check inside must stay an `EXPECT_`, because a fatal `ASSERT_` cannot be used
  // in a function that returns a value.
  const auto ask = [](const std::string& prompt, bool question_mark, bool output_is_console) {
    platform::SimulatedPlatform sim;
    if (!output_is_console) sim.streams.redirect_output();
    sim.keyboard.type("5\r");
    platform::Platform host = sim.platform();
    Console console(host);
    console.screen.set_cursor(3, 1);
    EXPECT_EQ(input_integer(console, prompt, question_mark, kHere), 5);
    return Outcome{sim.screen.to_string(), console.screen.cursor_position(), sim.streams.output()};
  };
  // With the two characters of "? " added, 78 fills an 80-column row exactly, 79 and 80 split or
  // push the mark onto the next row, and 120 wraps within the prompt itself. Length 0 leaves the
  // question mark alone.
  const std::size_t lengths[] = {0, 1, 16, 61, 62, 63, 64, 78, 79, 80, 120};
  for (const std::size_t length : lengths) {
    std::string prompt;
    for (std::size_t i = 0; i < length; ++i) prompt += static_cast<char>('a' + i % 26);
    for (const bool output_is_console : {true, false}) {
      SCOPED_TRACE(testing::Message() << length << " characters, output "
                                      << (output_is_console ? "console" : "redirected"));
      const Outcome joined = ask(prompt, true, output_is_console);
      const Outcome whole = ask(prompt + "? ", false, output_is_console);
      EXPECT_EQ(joined.screen, whole.screen);
      EXPECT_EQ(joined.cursor, whole.cursor);
      EXPECT_EQ(joined.output, whole.output);
    }
  }
}

// Blanks alone count as an empty entry, and neither is refused: a refusal in the first call would
// use up the entry meant for the second.
TEST_F(LineInputTest, EnterAloneGivesZero) {
  type_entries({"", "   "});
  EXPECT_EQ(integer("how many numbers", true), 0);
  EXPECT_EQ(integer("how many numbers", true), 0);
}

TEST_F(LineInputTest, AnEntryEndingInColumn80IsFollowedByAnEmptyRow) {
  // 16 + 64 = 80, so the last character lands in the last column of row 2.
  const std::string answer(64, 'y');  // after the 16 characters of the prompt
  type_entries({answer, "n"});
  console().screen.set_cursor(2, 1);
  EXPECT_EQ(text("run again(y/n)", true), answer);
  // The cursor waited on the row below the full one, and the line end went on from there.
  EXPECT_EQ(cursor(), (ScreenPosition{4, 1}));
  EXPECT_EQ(text("run again(y/n)", true), "n");
  EXPECT_EQ(rows(2, 5), (Rows{"run again(y/n)? " + answer, "", "run again(y/n)? n", ""}));
}

// The exact bytes of standard output for one session: a refused entry, an overflow, accepted
// entries; the console screen keeps only the echo, one entry a row.
constexpr std::string_view kSessionOutput =
    "how many numbers? abc\r\n"
    "\r\n"
    "Redo from start\r\n"
    "how many numbers? 2\r\n"
    "number: 1e5\r\n"
    "\r\n"
    "Overflow\r\n"
    "Redo from start\r\n"
    "number: 3\r\n"
    "number: -4\r\n"
    "run again(y/n)? y\r\n";

// Shared by the keyboard and the redirected-input tests, so both must give the same values and the
// same bytes. It needs six entries: the first call uses two, the second two, and the last two
// calls one each.
void run_session(Console& console) {
  EXPECT_EQ(input_integer(console, "how many numbers", true, kHere), 2);
  EXPECT_EQ(input_integer(console, "number: ", false, kHere), 3);
  EXPECT_EQ(input_integer(console, "number: ", false, kHere), -4);
  EXPECT_EQ(input_string(console, "run again(y/n)", true, kHere), "y");
}

TEST_F(LineInputTest, StreamTranscriptWithTheKeyboard) {
  sim_.streams.redirect_output();
  // 1e6 is edited into 1e5 before Enter: the stream receives the final entry only.
  type_entries({"abc", "2", "1e6\b5", "3", "-4", "y"});
  run_session(console());
  // With output redirected, prompts and messages go to the stream only, yet the typed entries
  // still appear there as if echoed after their prompts.
  EXPECT_EQ(sim_.streams.output(), kSessionOutput);
  // The console screen shows the echo alone, with a line end of its own after each entry.
  EXPECT_EQ(rows(1, 7), (Rows{"abc", "2", "1e5", "3", "-4", "y", ""}));
  EXPECT_EQ(cursor(), (ScreenPosition{7, 1}));
}

TEST(LineInputStreamTest, TranscriptFromARedirectedInput) {
  // Whichever line end the input uses, the output must match the same transcript, whose lines all
  // end in CR LF.
  for (std::string_view line_end : {"\n", "\r\n"}) {
    SCOPED_TRACE(line_end == "\n" ? "LF" : "CR LF");
    std::string input;
    for (std::string_view entry : {"abc", "2", "1e5", "3", "-4", "y"}) {
      input += std::string(entry) + std::string(line_end);
    }
    platform::SimulatedPlatform sim;
    sim.streams.redirect_input(input);
    sim.streams.redirect_output();
    platform::Platform host = sim.platform();
    Console console(host);
    run_session(console);
    EXPECT_EQ(sim.streams.output(), kSessionOutput);
    // An untouched screen reads as 25 empty rows, each ended by a newline.
    EXPECT_EQ(sim.screen.to_string(), std::string(25, '\n'));  // no echo anywhere
  }
}

}  // namespace
}  // namespace console
