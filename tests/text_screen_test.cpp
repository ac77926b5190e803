/*
 * Drives a TextScreen against a simulated platform and checks the cells, cursor, scroll count,
 * printer text and stream bytes that result. The fixture owns both objects; a test acts on the
 * screen and then reads what reached the simulation. Two flags given at construction pick the
 * route: by default text lands on the 25-row screen, with {true, false} it goes to the output
 * stream while echo still shows on the screen, and with {false, false} the screen stays as found.
 * Positions count from 1, and column 81 means a full row whose move to the next line is still
 * pending.
 */
#include "console/text_screen.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/simulated/simulated_platform.h"

namespace console {
namespace {

using platform::CursorShape;

// Built from a count and a character, so code 0 gives a text of length one instead of an empty
// one.
std::string code_text(std::uint8_t code) { return std::string(1, static_cast<char>(code)); }

class TextScreenTest : public ::testing::Test {
 protected:
  explicit TextScreenTest(ConsoleFlags flags = {})
      : screen_(sim_.screen, sim_.streams, sim_.printer, flags) {}

  // Every error the screen raises names its number.
  static int error_of(const std::function<void()>& action) {
    // Only ProgramEnd is caught; another exception type passes through and fails the test. A
    // result of 0 stands for "nothing raised".
    try {
      action();
    } catch (const lifecycle::ProgramEnd& end) {
      return end.error_number;
    }
    return 0;
  }

  // Trailing blanks are dropped but leading ones stay, so tests that care about the full 80
  // columns read sim_.screen.row or cell instead.
  std::string row(int r) const { return sim_.screen.trimmed_row(r); }
  ScreenPosition at() const { return screen_.cursor_position(); }
  // One code, a text of its own.
  void write_code(std::uint8_t code) { screen_.write_text(code_text(code)); }

  // Must stay declared before screen_: members are built in declaration order, and the constructor
  // hands parts of sim_ to screen_.
  platform::SimulatedPlatform sim_;
  TextScreen screen_;
};

// Starts from column 81 so that clearing must also drop a pending wrap. A blank screen reads as 25
// bare line ends, because to_string trims each row.
TEST_F(TextScreenTest, ClearBlanksEverythingAndHomes) {
  sim_.screen.set_row_text(3, "old");
  sim_.screen.set_row_text(25, "bottom");
  screen_.set_cursor(10, 81);
  screen_.clear_screen();
  EXPECT_EQ(sim_.screen.to_string(), std::string(25, '\n'));
  EXPECT_EQ(at(), (ScreenPosition{1, 1}));
}

// The 80th character leaves the cursor at column 81 and the line end uses up that pending wrap, so
// "b" lands on row 2 and not on row 3.
TEST_F(TextScreenTest, EightyCharactersWithLineEndFillOneRow) {
  screen_.print_text(std::string(80, 'a'), true);
  screen_.print_text("b", true);
  EXPECT_EQ(row(1), std::string(80, 'a'));
  EXPECT_EQ(row(2), "b");
  EXPECT_EQ(at(), (ScreenPosition{3, 1}));
}

// The lengths are 29 + 21 + 30 = 80, so the last item starts at column 51 and still just fits.
TEST_F(TextScreenTest, ItemsRunOnWithoutSeparator) {
  screen_.print_text(std::string(29, '*'), false);
  screen_.print_text("WELCOME TO STATISTICS", false);
  screen_.print_text(std::string(30, '*'), true);
  EXPECT_EQ(row(1), std::string(29, '*') + "WELCOME TO STATISTICS" + std::string(30, '*'));
  EXPECT_EQ(at(), (ScreenPosition{2, 1}));
}

// Each case prints an item of the given length from row 5; item_start is the cell where its first
// character must appear, or the cursor position for an empty item.
struct FitCase {
  int column;
  std::size_t length;
  ScreenPosition item_start;
};

TEST_F(TextScreenTest, FitRuleStartsANewLineOnlyWhenTheItemDoesNotFit) {
  const FitCase cases[] = {
      {70, 20, {6, 1}},   // 69 + 20 > 80: next row
      {61, 20, {5, 61}},  // ends exactly in column 80
      {1, 100, {5, 1}},   // column 1: never a new line first, the item wraps
      {81, 0, {5, 81}},   // an empty item fits even in a pending wrap
      {81, 1, {6, 1}},    // any other item there takes the new line
  };
  for (const FitCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "column " << c.column << " length " << c.length);
    screen_.clear_screen();
    screen_.set_cursor(5, c.column);
    screen_.print_text(std::string(c.length, '#'), false);
    // An empty item leaves no '#' to look for, and column 81 is not a cell, so the cursor is
    // checked instead.
    if (c.length == 0) {
      EXPECT_EQ(at(), c.item_start);
    } else {
      const ScreenPosition& start = c.item_start;
      EXPECT_EQ(sim_.screen.cell(start.row, start.column).character, '#');
      // Nothing of the item before its start: on the row it moved from, or in the cell before.
      if (start.row != 5) {
        EXPECT_EQ(row(5), "");
      } else if (start.column > 1) {
        EXPECT_EQ(sim_.screen.cell(5, start.column - 1).character, ' ');
      }
    }
  }
}

// From column 1 the 100 characters split into 80 on row 1 and 20 on row 2, which leaves the cursor
// at column 21.
TEST_F(TextScreenTest, LongItemWrapsCharacterByCharacter) {
  screen_.print_text(std::string(80, 'x') + std::string(20, 'y'), false);
  EXPECT_EQ(row(1), std::string(80, 'x'));
  EXPECT_EQ(row(2), std::string(20, 'y'));
  EXPECT_EQ(at(), (ScreenPosition{2, 21}));
}

TEST_F(TextScreenTest, PendingWrapTakesOneLineEndOnly) {
  screen_.print_text(std::string(80, 'x'), false);
  EXPECT_EQ(at(), (ScreenPosition{1, 81}));
  EXPECT_EQ(sim_.screen.cursor().column, 80);  // shown on column 80
  screen_.print_text("", true);
  EXPECT_EQ(at(), (ScreenPosition{2, 1}));
}

// Columns 78 to 80 take the three stars, since 77 + 3 = 80 fits. The line end then moves one row
// down, with no blank row between. Index 77 of the row text is column 78.
TEST_F(TextScreenTest, SideFrameAtColumn78EndsTheLine) {
  screen_.locate(7, 78);
  screen_.print_text("***", true);
  EXPECT_EQ(sim_.screen.row(7).substr(77), "***");
  EXPECT_EQ(at(), (ScreenPosition{8, 1}));
}

// The scrolling window is rows 1 to 24. Row 25 lies outside it and must keep its text.
TEST_F(TextScreenTest, LineEndOnTheWindowBottomScrollsRowsOneTo24) {
  for (int r = 1; r <= 25; ++r) sim_.screen.set_row_text(r, "row " + std::to_string(r));
  screen_.set_cursor(24, 5);
  screen_.new_line();
  EXPECT_EQ(row(1), "row 2");
  EXPECT_EQ(row(23), "row 24");
  EXPECT_EQ(row(24), "");
  EXPECT_EQ(row(25), "row 25");
  EXPECT_EQ(at(), (ScreenPosition{24, 1}));
}

// The bars fill rows 22, 23 and 24. Only the line end after the third one has no row left, so the
// window moves up once and the bars finish on rows 21 to 23. Scrolling at the wrap and again at
// the line end would make it more than one.
TEST_F(TextScreenTest, ThreeBarsFromRow22ScrollOnce) {
  screen_.print_text("top", true);
  screen_.locate(22, 1);
  for (int i = 0; i < 3; ++i) screen_.print_text(std::string(80, '*'), true);
  EXPECT_EQ(sim_.screen.scrolls(), 1);
  EXPECT_EQ(row(1), "");  // "top" scrolled away
  EXPECT_EQ(row(21), std::string(80, '*'));
  EXPECT_EQ(row(23), std::string(80, '*'));
  EXPECT_EQ(row(24), "");
  EXPECT_EQ(at(), (ScreenPosition{24, 1}));
}

// Row 25 is never scrolled. After its 80th column the window moves up by one, and the remaining 20
// characters go to the freed row 24.
TEST_F(TextScreenTest, TextFromRow25WrapsIntoTheScrolledWindow) {
  screen_.locate(25, 1);
  screen_.write_text(std::string(80, 'a') + std::string(20, 'b'));
  EXPECT_EQ(row(25), std::string(80, 'a'));
  EXPECT_EQ(row(24), std::string(20, 'b'));
  EXPECT_EQ(sim_.screen.scrolls(), 1);
}

// Code 13 alone moves to the start of the next row. Code 9 goes to the next stop, eight columns
// apart: from column 1 to 9, and from column 80 to the pending 81. Code 11 sends the cursor to the
// top left.
TEST_F(TextScreenTest, ControlCodes) {
  screen_.write_text("ab\rcd");
  EXPECT_EQ(row(1), "ab");
  EXPECT_EQ(row(2), "cd");

  screen_.clear_screen();
  screen_.write_text("\a");
  EXPECT_EQ(sim_.screen.bells(), 1);
  EXPECT_EQ(at(), (ScreenPosition{1, 1}));

  write_code(8);  // a glyph: neither moves back nor erases
  EXPECT_EQ(sim_.screen.cell(1, 1).character, 8);
  EXPECT_EQ(at(), (ScreenPosition{1, 2}));

  screen_.set_cursor(1, 1);
  write_code(9);
  EXPECT_EQ(at(), (ScreenPosition{1, 9}));
  screen_.set_cursor(1, 80);
  write_code(9);
  EXPECT_EQ(at(), (ScreenPosition{1, 81}));

  screen_.set_cursor(9, 40);
  write_code(11);
  EXPECT_EQ(at(), (ScreenPosition{1, 1}));

  // The hex escape ends at 'y', which is not a hex digit, so the text holds three codes: 'x', 12
  // and 'y'.
  screen_.write_text("x\x0cy");
  EXPECT_EQ(row(1), "y");
}

struct MoveCase {
  std::uint8_t code;
  ScreenPosition from;
  ScreenPosition to;
};

// Codes 28 to 31 move right, left, up and down. Right from column 80 goes straight to the next row
// without a pending wrap, and left from column 1 goes to column 80 of the row above. At the
// window's corners, top and bottom the cursor stays put, as it does in the row 25 cases.
TEST_F(TextScreenTest, CursorMovementCodesStayInTheWindowAndNeverScroll) {
  const MoveCase cases[] = {
      {28, {5, 10}, {5, 11}},   {28, {5, 80}, {6, 1}},    {28, {5, 81}, {6, 1}},
      {28, {24, 80}, {24, 80}}, {28, {25, 80}, {25, 80}}, {29, {5, 10}, {5, 9}},
      {29, {5, 1}, {4, 80}},    {29, {1, 1}, {1, 1}},     {29, {25, 1}, {25, 1}},
      {30, {5, 3}, {4, 3}},     {30, {1, 3}, {1, 3}},     {30, {25, 3}, {25, 3}},
      {31, {5, 3}, {6, 3}},     {31, {24, 3}, {24, 3}},   {31, {25, 3}, {25, 3}},
  };
  for (const MoveCase& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "code " << int{c.code} << " from " << c.from.row << "," << c.from.column);
    screen_.set_cursor(c.from.row, c.from.column);
    write_code(c.code);
    EXPECT_EQ(at(), c.to);
  }
  // The moves must leave no trace: no scroll, and no character written into the cells passed over.
  EXPECT_EQ(sim_.screen.scrolls(), 0);
  EXPECT_EQ(sim_.screen.to_string(), std::string(25, '\n'));
}

// Rows 1 to 25 and columns 1 to 80 are accepted. Column 81 is refused here although set_cursor
// takes it, and row 25 is refused while the key labels occupy it.
TEST_F(TextScreenTest, LocateRangeChecks) {
  EXPECT_EQ(error_of([&] { screen_.locate(25, 1); }), 0);
  const ScreenPosition bad[] = {{26, 1}, {0, 5}, {5, 0}, {5, 81}, {-1, 1}, {256, 1}};
  for (const ScreenPosition where : bad) {
    SCOPED_TRACE(testing::Message() << "locate " << where.row << "," << where.column);
    // Placed afresh for each case, so the check below shows that a refused locate leaves the
    // cursor where it was.
    screen_.set_cursor(3, 4);
    EXPECT_EQ(error_of([&] { screen_.locate(where.row, where.column); }), 5);
    EXPECT_EQ(at(), (ScreenPosition{3, 4}));
  }
  screen_.set_key_labels(true);
  EXPECT_EQ(error_of([&] { screen_.locate(25, 1); }), 5);
}

TEST_F(TextScreenTest, KeyLabelRowSurvivesClearing) {
  // Ten fields of eight columns fill the 80-column row, so the untrimmed row is compared, padding
  // included.
  const std::string labels =
      "1       2       3       4       5       6       7       8       9       10      ";
  screen_.set_cursor(4, 4);
  screen_.set_key_labels(true);
  EXPECT_EQ(sim_.screen.row(25), labels);
  EXPECT_EQ(at(), (ScreenPosition{4, 4}));
  screen_.clear_screen();
  EXPECT_EQ(sim_.screen.row(25), labels);
  screen_.set_key_labels(false);
  EXPECT_EQ(row(25), "");
}

// The 70-character item is the one that must not fit: the first two items leave column 13, and 12
// + 70 > 80. It moves to row 2, and "tail" then follows it from column 71.
TEST_F(TextScreenTest, BlockCopyGivesTheSameCellsAsCharacterByCharacter) {
  platform::SimulatedPlatform other;
  TextScreen by_char(other.screen, other.streams, other.printer, {});
  const std::string items[] = {"mean = ", " 2.5 ", std::string(70, 'q'), "", "tail"};
  for (const std::string& item : items) {
    screen_.print_text(item, false);
    // The fit rule, then one character at a time.
    const int column = by_char.cursor_position().column;
    // The test on column comes first, so an item at column 1 gets no new line however long it is.
    if (column > 1 && static_cast<std::size_t>(column - 1) + item.size() > 80) by_char.new_line();
    for (char c : item) by_char.write_text(std::string_view(&c, 1));
  }
  EXPECT_EQ(sim_.screen.to_string(), other.screen.to_string());
  EXPECT_EQ(at(), by_char.cursor_position());
}

// The line end reaches the printer as a lone carriage return, and 'z', written in echo mode, does
// not reach it.
TEST_F(TextScreenTest, PrinterCopyTakesWhatIsWrittenButNotTheEcho) {
  screen_.toggle_printer_copy();
  screen_.print_text("ab", true);
  screen_.set_echo_mode(true);
  write_code('z');
  screen_.set_echo_mode(false);
  EXPECT_EQ(sim_.printer.printed(), "ab\r");
}

// One digit is recorded for each toggle: on, off, on.
TEST_F(TextScreenTest, ThePrinterIsToldOfEverySwitchOfTheCopy) {
  screen_.toggle_printer_copy();
  screen_.toggle_printer_copy();
  screen_.toggle_printer_copy();
  EXPECT_EQ(sim_.printer.switches(), "101");
  EXPECT_TRUE(screen_.printer_copy());
}

// Attaching reports row 24 at once but puts the scroll off until the first write, which moves
// "prompt" to row 23. Restoring brings back the cursor's visibility and shape, not its old
// position: it stays where writing ended, at column 8.
TEST_F(TextScreenTest, AttachOnRow25MovesUpAndScrollsBeforeTheFirstTouch) {
  sim_.screen.set_row_text(24, "prompt");
  sim_.screen.set_cursor_state({25, 7, true, CursorShape::kHalfBlock});
  screen_.attach_console();
  EXPECT_EQ(at(), (ScreenPosition{24, 7}));
  EXPECT_FALSE(sim_.screen.cursor().visible);
  EXPECT_EQ(row(24), "prompt");  // nothing touched yet
  write_code('x');
  EXPECT_EQ(row(23), "prompt");
  EXPECT_EQ(row(24), "      x");
  screen_.restore_console();
  EXPECT_TRUE(sim_.screen.cursor().visible);
  EXPECT_EQ(sim_.screen.cursor().shape, CursorShape::kHalfBlock);
  EXPECT_EQ(sim_.screen.cursor().row, 24);
  EXPECT_EQ(sim_.screen.cursor().column, 8);
}

class StreamModeTest : public TextScreenTest {
 protected:
  StreamModeTest() : TextScreenTest({true, false}) {}
};

TEST_F(StreamModeTest, BytesAndLineEnds) {
  screen_.clear_screen();
  screen_.print_text(std::string(80, 'a'), true);
  // The explicit length keeps the zero byte inside the text. In the stream code 10 goes out as
  // "\r\n", code 0 is left out, and the other three pass unchanged; clearing the screen adds no
  // bytes.
  screen_.write_text(std::string("\n\0\a\t\x1c", 5));
  EXPECT_EQ(sim_.streams.output(), std::string(80, 'a') + "\r\n\r\n\a\t\x1c");
  EXPECT_EQ(row(1), "");  // nothing on the console screen
}

// The stream keeps its own column count. A tab after nine letters goes from column 10 to 17, the
// bell counts as one column, code 0 counts as none, and codes 11, 12 and 13 return the count to 1.
TEST_F(StreamModeTest, StreamColumnDrivesTheFitRule) {
  const std::pair<std::string, int> cases[] = {
      {"abc", 4},    {"\t", 9},     {"abcdefghi\t", 17}, {"\r", 1}, {std::string(1, '\0'), 1},
      {"ab\x0b", 1}, {"ab\x0c", 1}, {"a\a", 3},
  };
  for (const auto& [text, column] : cases) {
    screen_.new_line();
    screen_.write_text(text);
    EXPECT_EQ(screen_.stream_column(), column) << "after " << testing::PrintToString(text);
  }
  screen_.new_line();
  screen_.write_text(std::string(70, 'x'));
  const std::size_t before = sim_.streams.output().size();
  screen_.print_text(std::string(11, 'y'), false);  // 70 + 11 > 80
  EXPECT_EQ(sim_.streams.output().substr(before), "\r\n" + std::string(11, 'y'));
  // The 11 characters after the new line left column 12, and 100 more give 112: the count runs on
  // past 80.
  screen_.write_text(std::string(100, 'z'));  // nothing wraps in a stream
  EXPECT_EQ(screen_.stream_column(), 112);
}

TEST_F(StreamModeTest, TextsOfEveryLengthGoOutAsCharacterByCharacter) {
  // Short texts take a path of their own: every length, with a code that a stream treats its
  // own way (or one that it does not) at every position.
  platform::SimulatedPlatform by_char;
  by_char.streams.redirect_output();
  TextScreen reference(by_char.screen, by_char.streams, by_char.printer, {true, false});
  for (std::size_t length = 0; length <= 40; ++length) {
    for (const char code : {'\0', '\a', '\t', '\n', '\x0b', '\x0c', '\r', '\x01', '\xff'}) {
      // When at equals length no code is put in, so the plain text of each length is compared too.
      for (std::size_t at = 0; at <= length; ++at) {
        std::string text(length, 'k');
        if (at < length) text[at] = code;
        // The prefix moves the text to column 4, so a code that resets the column or jumps to a
        // tab stop gives a visibly different count.
        screen_.write_text("abc");
        screen_.write_text(text);
        reference.write_text("abc");
        for (char c : text) reference.write_text(std::string_view(&c, 1));
        // Assertions that stop at once, because the outputs keep growing: after one difference all
        // later comparisons would fail as well.
        ASSERT_EQ(screen_.stream_column(), reference.stream_column())
            << testing::PrintToString(text);
        ASSERT_EQ(sim_.streams.output(), by_char.streams.output()) << testing::PrintToString(text);
        screen_.new_line();
        reference.new_line();
      }
    }
  }
}

// Echo goes to the console cells even though ordinary text is sent to the stream.
TEST_F(StreamModeTest, EchoGoesToTheConsoleOnly) {
  screen_.set_echo_mode(true);
  screen_.write_text("42");
  screen_.set_echo_mode(false);
  EXPECT_EQ(row(1), "42");
  EXPECT_EQ(sim_.streams.output(), "");
}

TEST(TextScreenNoConsoleTest, EchoIsNotShownWhenNeitherHandleIsTheConsole) {
  platform::SimulatedPlatform sim;
  TextScreen screen(sim.screen, sim.streams, sim.printer, {false, false});
  screen.set_echo_mode(true);
  screen.write_text("42");
  EXPECT_EQ(sim.screen.to_string(), std::string(25, '\n'));
  EXPECT_EQ(sim.streams.output(), "");
}

// With both handles redirected the cells can never be seen: the console screen keeps what it
// showed, while the cursor and the key-label line still count for the rules that read them.
TEST(TextScreenNoConsoleTest, ConsoleScreenIsLeftAlone) {
  platform::SimulatedPlatform sim;
  sim.screen.set_row_text(3, "the shell's");
  sim.screen.set_cursor_state({25, 7, true, CursorShape::kUnderline});
  // Taken before the screen object exists, so the comparison at the end covers its construction as
  // well.
  const std::string found = sim.screen.to_string();
  TextScreen screen(sim.screen, sim.streams, sim.printer, {false, false});
  screen.attach_console();
  screen.clear_screen();
  screen.set_key_labels(true);
  screen.locate(5, 9);
  EXPECT_EQ(screen.cursor_position(), (ScreenPosition{5, 9}));
  bool refused = false;
  try {
    screen.locate(25, 1);  // the label line is on
  } catch (const lifecycle::ProgramEnd& end) {
    refused = end.error_number == lifecycle::kIllegalFunctionCall;
  }
  EXPECT_TRUE(refused);
  screen.print_text("to the stream", true);
  screen.set_cursor(7, 81);
  screen.show_cursor(CursorShape::kHalfBlock);
  screen.hide_cursor();
  screen.clear_screen();
  screen.restore_console();
  // Every call above that moves, shows, hides or clears must have left the cells and the cursor's
  // place and visibility untouched; only the printed line comes out, in the stream.
  EXPECT_EQ(sim.screen.to_string(), found);
  EXPECT_EQ(sim.screen.cursor().row, 25);
  EXPECT_EQ(sim.screen.cursor().column, 7);
  EXPECT_TRUE(sim.screen.cursor().visible);
  EXPECT_EQ(sim.streams.output(), "to the stream\r\n");
}

}  // namespace
}  // namespace console
