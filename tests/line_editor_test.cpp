#include "console/line_editor.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "console/keyboard_waits.h"
#include "lifecycle/program.h"
#include "platform/simulated/simulated_platform.h"
#include "tests/support/console_text.h"
#include "tools/key_description.h"

namespace console {
namespace {

using platform::kAlt;
using platform::kCtrl;
using platform::KeyPress;
using platform::kShift;
using platform::NamedKey;

constexpr lifecycle::Location kHere{0x1234, 0x0ABC};

KeyPress named(NamedKey key, std::uint8_t mods = 0) { return KeyPress::named(key, mods); }
KeyPress code(std::uint8_t c) { return KeyPress::character(c); }
KeyPress ctrl(char letter) { return code(static_cast<std::uint8_t>(letter & 0x1F)); }

const KeyPress kEnter = code(13);
const KeyPress kBackspace = code(8);
const KeyPress kHome = named(NamedKey::kHome);
const KeyPress kEnd = named(NamedKey::kEnd);
const KeyPress kLeft = named(NamedKey::kLeft);
const KeyPress kRight = named(NamedKey::kRight);
const KeyPress kIns = named(NamedKey::kInsert);
const KeyPress kDel = named(NamedKey::kDelete);
const KeyPress kEsc = code(27);
const KeyPress kTab = code(9);

// A key sequence written as typed text and single key presses.
struct Piece {
  Piece(const char* text) {  // NOLINT: implicit, so that tables read as typed
    for (const char* c = text; *c != '\0'; ++c)
      presses.push_back(code(static_cast<std::uint8_t>(*c)));
  }
  Piece(KeyPress press) : presses{press} {}  // NOLINT
  std::vector<KeyPress> presses;
};

std::vector<KeyPress> keys(std::initializer_list<Piece> pieces) {
  std::vector<KeyPress> all;
  for (const Piece& piece : pieces)
    all.insert(all.end(), piece.presses.begin(), piece.presses.end());
  return all;
}

std::string describe(const std::vector<KeyPress>& presses) {
  std::string text;
  for (const KeyPress& press : presses) text += platform::describe(press) + " ";
  return text;
}

// A simulated host and a console on it, built on first use so that a test can redirect the
// streams first.
class EditorTest : public ::testing::Test {
 protected:
  Console& console() {
    if (!console_) console_.emplace(host_);
    return *console_;
  }
  // Each key pressed 10 ms after the one before, so that every key is a wait of its own.
  void press_apart(const std::vector<KeyPress>& presses) {
    for (const KeyPress& press : presses) sim_.keyboard.press_at(next_ms_ += 10, press);
  }
  std::string row(int r) const { return sim_.screen.trimmed_row(r); }
  ScreenPosition cursor() { return console().screen.cursor_position(); }
  // Records the console's cursor whenever the editor waits.
  void watch_waits() {
    sim_.keyboard.set_wait_observer([this](std::optional<platform::Ticks> deadline) {
      if (!deadline) waits_.push_back(sim_.screen.cursor());
    });
  }

  platform::SimulatedPlatform sim_;
  platform::Platform host_ = sim_.platform();
  std::optional<Console> console_;
  std::uint64_t next_ms_ = 0;
  std::vector<platform::CursorState> waits_;
};

// Every key of the table, pressed one at a time; the field starts at row 1, column 1.
TEST_F(EditorTest, KeyTable) {
  struct Case {
    std::vector<KeyPress> presses;
    std::string line;
    std::size_t index;  // the cursor index while waiting for the final Enter
    int beeps;
  };
  const std::string controls = "\x01\x04\x0F\x10\x11\x13\x16\x17\x18\x19\x1A\x7F\xFF";
  const Case cases[] = {
      {keys({"abc"}), "abc", 3, 0},
      {keys({}), "", 0, 0},
      // Overwrite, insert, and the keys that end insert mode.
      {keys({"abc", kHome, "x"}), "xbc", 1, 0},
      {keys({"abc", kHome, kIns, "x"}), "xabc", 1, 0},
      {keys({"abc", kHome, kIns, "x", kLeft, "y"}), "yabc", 1, 0},
      {keys({"abc", kLeft, kLeft, kIns, "xy"}), "axybc", 3, 0},
      {keys({"ab", kHome, ctrl('R'), "x"}), "xab", 1, 0},
      {keys({"ab", kHome, kIns, kIns, "x"}), "xb", 1, 0},
      {keys({"abc", kHome, kIns, kRight, "x"}), "axc", 2, 0},
      {keys({"abc", kHome, kIns, kEnd, kHome, "x"}), "xbc", 1, 0},
      {keys({"abc", kHome, kIns, ctrl('J'), "x"}), "xbc", 1, 0},
      {keys({"abc", kLeft, kIns, kBackspace, "x"}), "axc", 2, 0},   // Backspace keeps insert
      {keys({"abc", kHome, kIns, kDel, "x"}), "xbc", 1, 0},         // Del keeps insert
      {keys({"ab", kHome, kIns, kTab, "x"}), "        xab", 9, 0},  // Tab keeps insert
      // Deleting.
      {keys({"abc", kBackspace}), "ab", 2, 0},
      {keys({"abc", ctrl('H')}), "ab", 2, 0},
      {keys({"abc", kLeft, kBackspace}), "ac", 1, 0},
      {keys({"abc", kHome, kBackspace}), "bc", 0, 0},
      {keys({kBackspace}), "", 0, 0},
      {keys({"abc", kDel}), "abc", 3, 0},
      {keys({"abc", kHome, kDel}), "bc", 0, 0},
      {keys({"abcdef", kHome, kDel, kDel}), "cdef", 0, 0},
      {keys({"abc", kEsc}), "", 0, 0},
      {keys({"abc", ctrl('U'), "d"}), "d", 1, 0},
      {keys({"abc", kHome, kRight, named(NamedKey::kEnd, kCtrl)}), "a", 1, 0},
      {keys({"abc", kHome, kRight, ctrl('E')}), "a", 1, 0},
      // Moving.
      {keys({"abc", ctrl('K')}), "abc", 0, 0},
      {keys({"abc", kHome, ctrl('N')}), "abc", 3, 0},
      {keys({"abc", kHome, kEnd}), "abc", 3, 0},
      {keys({"abc", kLeft}), "abc", 2, 0},
      {keys({"abc", code(29)}), "abc", 2, 0},
      {keys({"a", kLeft, kLeft}), "a", 0, 0},
      {keys({"abc", kHome, kRight}), "abc", 1, 0},
      {keys({"abc", kHome, code(28)}), "abc", 1, 0},
      {keys({"ab", kRight}), "ab ", 3, 0},
      {keys({"ab", code(28)}), "ab ", 3, 0},
      {keys({"ab", named(NamedKey::kLeft, kShift)}), "ab", 1, 0},
      {keys({"ab, cd", kHome, named(NamedKey::kRight, kCtrl)}), "ab, cd", 4, 0},
      {keys({"ab, cd", kHome, ctrl('F'), ctrl('F')}), "ab, cd", 6, 0},
      {keys({"ab, cd", named(NamedKey::kLeft, kCtrl)}), "ab, cd", 4, 0},
      {keys({"ab, cd", ctrl('B'), ctrl('B')}), "ab, cd", 0, 0},
      {keys({"ab, cd", kHome, ctrl('B')}), "ab, cd", 0, 0},
      {keys({"x1_Y2", kHome, ctrl('F')}), "x1_Y2", 3, 0},
      // Tab to the next multiple of 8 of the cursor index.
      {keys({"abc", kTab}), "abc     ", 8, 0},
      {keys({"abcdefgh", ctrl('I')}), "abcdefgh        ", 16, 0},
      {keys({"abcdefghij", kHome, kTab}), "        ij", 8, 0},
      // Doing nothing, with and without a beep.
      {keys({"ab", ctrl('J')}), "ab", 2, 0},
      {keys({"ab", named(NamedKey::kF1), named(NamedKey::kF12)}), "ab", 2, 0},
      {keys({"ab", named(NamedKey::kUp, kCtrl), named(NamedKey::kDown, kCtrl)}), "ab", 2, 0},
      {keys({"ab", KeyPress::alt(','), named(NamedKey::kPrintScreen), named(NamedKey::kOther)}),
       "ab", 2, 0},
      {keys({"ab", KeyPress::modifier(kShift), KeyPress::modifier(kAlt)}), "ab", 2, 0},
      {keys({"ab", named(NamedKey::kUp), named(NamedKey::kDown), named(NamedKey::kPageUp),
             named(NamedKey::kPageDown)}),
       "ab", 2, 4},
      {keys({"ab", named(NamedKey::kHome, kCtrl), named(NamedKey::kPageUp, kCtrl),
             named(NamedKey::kPageDown, kCtrl), named(NamedKey::kCtrl2),
             named(NamedKey::kBackTab, kShift)}),
       "ab", 2, 5},
      {keys({"ab", KeyPress::alt('a'), KeyPress::alt('1'), KeyPress::alt('-'), KeyPress::alt('=')}),
       "ab", 2, 4},
      {keys({"ab", named(NamedKey::kF1, kShift), named(NamedKey::kF2, kCtrl),
             named(NamedKey::kF10, kAlt)}),
       "ab", 2, 3},
      {keys({"ab", ctrl('G'), ctrl('L'), code(30), code(31)}), "ab", 2, 4},
      {keys({"ab", named(NamedKey::kPrintScreen, kCtrl), named(NamedKey::kPrintScreen, kCtrl)}),
       "ab", 2, 2},
      {keys({"ab", ctrl('T'), ctrl('T')}), "ab", 2, 0},
      // Control characters are characters of the entry.
      {keys({controls.c_str()}), controls, controls.size(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("keys: " + describe(c.presses));
    platform::SimulatedPlatform sim;
    platform::Platform host = sim.platform();
    Console console(host);
    std::uint64_t ms = 0;
    for (const KeyPress& press : c.presses) sim.keyboard.press_at(ms += 10, press);
    sim.keyboard.press_at(ms += 10, kEnter);
    std::optional<platform::CursorState> waiting_for_enter;
    sim.keyboard.set_wait_observer([&](std::optional<platform::Ticks> deadline) {
      if (!deadline) waiting_for_enter = sim.screen.cursor();
    });

    EXPECT_EQ(edit_line(console, kHere), c.line);
    EXPECT_EQ(sim.screen.bells(), c.beeps);
    EXPECT_EQ(sim.screen.row(1), c.line + std::string(80 - c.line.size(), ' '));
    ASSERT_TRUE(waiting_for_enter);
    EXPECT_EQ(waiting_for_enter->column, static_cast<int>(c.index) + 1);
    EXPECT_TRUE(waiting_for_enter->visible);
    EXPECT_EQ(console.screen.cursor_position(),
              (ScreenPosition{1, static_cast<int>(c.line.size()) + 1}));
    EXPECT_FALSE(sim.screen.cursor().visible);
    EXPECT_FALSE(console.screen.echo_mode());
  }
}

TEST_F(EditorTest, CursorShapeFollowsTheMode) {
  press_apart(keys({"ab", kIns, "c", kLeft, kEnter}));
  watch_waits();
  edit_line(console(), kHere);
  using platform::CursorShape;
  const CursorShape shapes[] = {CursorShape::kUnderline, CursorShape::kUnderline,
                                CursorShape::kUnderline, CursorShape::kHalfBlock,
                                CursorShape::kHalfBlock, CursorShape::kUnderline};
  ASSERT_EQ(waits_.size(), std::size(shapes));
  for (std::size_t i = 0; i < waits_.size(); ++i) {
    EXPECT_EQ(waits_[i].shape, shapes[i]) << "wait " << i;
    EXPECT_TRUE(waits_[i].visible) << "wait " << i;
  }
}

TEST_F(EditorTest, TheLineHoldsAtMost255Characters) {
  press_apart(keys(
      {std::string(256, 'a').c_str(), kRight, kTab, kHome, "b", kEnd, kBackspace, kRight, kEnter}));
  const std::string line = edit_line(console(), kHere);
  EXPECT_EQ(line, "b" + std::string(253, 'a') + " ");
  // The 256th character, Right and Tab at the full line.
  EXPECT_EQ(sim_.screen.bells(), 3);
}

TEST_F(EditorTest, TypedAheadCharactersGoInTogetherAndAreRefusedTogether) {
  // Typed before the editor is called: batches of 16. The 16th batch would pass 255 and is
  // refused whole with one beep; the last 4 characters still fit.
  sim_.keyboard.type(std::string(260, 'a'));
  sim_.keyboard.press(kEnter);
  EXPECT_EQ(edit_line(console(), kHere), std::string(244, 'a'));
  EXPECT_EQ(sim_.screen.bells(), 1);
}

// Characters typed ahead go into the line as batches; within the line's limit the entry, the
// screen, the cursor, the beeps and the standard output are what keys pressed one at a time
// give.
TEST(EditorTypedBatchTest, TypedAheadAsKeysPressedOneAtATime) {
  const std::vector<KeyPress> scripts[] = {
      keys({"12345", kEnter}),
      keys({"abc", kHome, "xy", kEnd, "def", kBackspace, kEnter}),
      keys({kIns, "abc", kHome, "12", kIns, "z", kLeft, kDel, kEnter}),
      keys({std::string(70, 'w').c_str(), "123456789012345", kHome, kRight, "q", kEnter}),
      keys({std::string(200, 'v').c_str(), kEsc, "after", ctrl('e'), kEnter}),
      keys({"a\x01\x7f\xb0", kTab, "b", kEnter}),
  };
  struct Outcome {
    std::string entry;
    std::string screen;
    std::tuple<int, int, bool, platform::CursorShape> cursor;
    int bells = 0;
    std::string output;
  };
  const auto edit = [](const std::vector<KeyPress>& script, bool apart, bool output_is_console) {
    platform::SimulatedPlatform sim;
    if (!output_is_console) sim.streams.redirect_output();
    std::uint64_t ms = 0;
    for (const KeyPress& press : script) {
      if (apart) {
        sim.keyboard.press_at(ms += 10, press);
      } else {
        sim.keyboard.press(press);
      }
    }
    platform::Platform host = sim.platform();
    Console console(host);
    console.screen.locate(24, 70);  // the field runs on into row 25 and scrolls the window
    Outcome outcome;
    outcome.entry = std::string(edit_line(console, kHere));
    console.screen.new_line();
    outcome.screen = sim.screen.to_string();
    const platform::CursorState cursor = sim.screen.cursor();
    outcome.cursor = {cursor.row, cursor.column, cursor.visible, cursor.shape};
    outcome.bells = sim.screen.bells();
    outcome.output = sim.streams.output();
    return outcome;
  };
  for (const std::vector<KeyPress>& script : scripts) {
    for (const bool output_is_console : {true, false}) {
      SCOPED_TRACE(describe(script) + (output_is_console ? "" : ", output redirected"));
      const Outcome apart = edit(script, true, output_is_console);
      const Outcome ahead = edit(script, false, output_is_console);
      EXPECT_EQ(ahead.entry, apart.entry);
      EXPECT_EQ(ahead.screen, apart.screen);
      EXPECT_EQ(ahead.cursor, apart.cursor);
      EXPECT_EQ(ahead.bells, apart.bells);
      EXPECT_EQ(ahead.output, apart.output);
    }
  }
}

TEST_F(EditorTest, ABatchIsPutInBeforeAnEditingKey) {
  sim_.keyboard.type("abc");
  sim_.keyboard.press(kHome);
  sim_.keyboard.type("x");
  sim_.keyboard.press(kEnter);
  EXPECT_EQ(edit_line(console(), kHere), "xbc");
  EXPECT_EQ(row(1), "xbc");
}

TEST_F(EditorTest, ARedirectedInputKeepsTheFirst255CharactersOfALongLine) {
  sim_.streams.redirect_input(std::string(300, 'z') + "\r");
  EXPECT_EQ(edit_line(console(), kHere), std::string(255, 'z'));
  EXPECT_EQ(sim_.screen.bells(), 45);
}

TEST_F(EditorTest, OnlyTheChangedPartOfTheFieldIsWritten) {
  press_apart(keys({"abcd", kLeft, "X", kEnter}));
  int waits = 0;
  sim_.keyboard.set_wait_observer([&](std::optional<platform::Ticks> deadline) {
    // Behind the editor's back, while it waits for Left: whatever is redrawn shows.
    if (!deadline && ++waits == 5) sim_.screen.set_row_text(1, "ABcd");
  });
  edit_line(console(), kHere);
  EXPECT_EQ(row(1), "ABcX");
}

TEST_F(EditorTest, AFieldAfterAPromptThatFilledTheRowStartsOnTheNextRow) {
  console().screen.set_cursor(3, 1);
  console().screen.write_text(std::string(80, 'p'));
  ASSERT_EQ(cursor(), (ScreenPosition{3, 81}));
  press_apart(keys({"ab", kHome}));
  watch_waits();
  sim_.keyboard.press_at(next_ms_ += 10, kEnter);
  EXPECT_EQ(edit_line(console(), kHere), "ab");
  EXPECT_EQ(row(4), "ab");
  EXPECT_EQ(waits_.back().row, 4);
  EXPECT_EQ(waits_.back().column, 1);
  EXPECT_EQ(cursor(), (ScreenPosition{4, 3}));
}

TEST_F(EditorTest, AnEmptyEntryInAPendingWrapLeavesTheCursorAtTheFieldStart) {
  console().screen.set_cursor(24, 1);
  console().screen.write_text(std::string(80, 'p'));
  sim_.keyboard.press(kEnter);
  EXPECT_EQ(edit_line(console(), kHere), "");
  EXPECT_EQ(sim_.screen.scrolls(), 1);
  EXPECT_EQ(row(23), std::string(80, 'p'));
  EXPECT_EQ(cursor(), (ScreenPosition{24, 1}));
}

TEST_F(EditorTest, AnEntryRunsOnToTheNextRowAndLeftGoesBack) {
  console().screen.set_cursor(3, 75);
  press_apart(keys({"abcdefghij", kLeft, kLeft, kLeft, kLeft, kLeft}));
  watch_waits();
  sim_.keyboard.press_at(next_ms_ += 10, kEnter);
  EXPECT_EQ(edit_line(console(), kHere), "abcdefghij");
  EXPECT_EQ(sim_.screen.row(3).substr(74), "abcdef");
  EXPECT_EQ(row(4), "ghij");
  // Waiting after the fourth Left: index 6, column 1 of row 4; after the fifth: column 80 of
  // the row above.
  ASSERT_GE(waits_.size(), 2u);
  EXPECT_EQ(waits_[waits_.size() - 2].row, 4);
  EXPECT_EQ(waits_[waits_.size() - 2].column, 1);
  EXPECT_EQ(waits_.back().row, 3);
  EXPECT_EQ(waits_.back().column, 80);
  EXPECT_EQ(cursor(), (ScreenPosition{4, 5}));  // Enter: to the end of the entry
}

TEST_F(EditorTest, AnEntryEndingInColumn80WaitsOnTheNextRowAndEndsInItsOwnRow) {
  console().screen.set_cursor(24, 71);
  press_apart(keys({"abcdefghij"}));
  watch_waits();
  sim_.keyboard.press_at(next_ms_ += 10, kBackspace);
  sim_.keyboard.press_at(next_ms_ += 10, code('j'));
  sim_.keyboard.press_at(next_ms_ += 10, kEnter);
  EXPECT_EQ(edit_line(console(), kHere), "abcdefghij");
  // The cursor stood where the next character goes: the window scrolled to make room.
  EXPECT_EQ(sim_.screen.scrolls(), 1);
  EXPECT_EQ(sim_.screen.row(23).substr(70), "abcdefghij");
  EXPECT_EQ(row(24), "");
  ASSERT_EQ(waits_.size(), 13u);
  EXPECT_EQ(waits_[10].row, 24);  // before Backspace
  EXPECT_EQ(waits_[10].column, 1);
  EXPECT_EQ(waits_[11].row, 23);  // after it
  EXPECT_EQ(waits_[11].column, 80);
  EXPECT_EQ(waits_[12].row, 24);
  // Enter with the cursor at the end writes nothing again: the cursor stays where the next
  // character would go.
  EXPECT_EQ(cursor(), (ScreenPosition{24, 1}));
}

TEST_F(EditorTest, EnterInsideAnEntryEndingInColumn80RewritesToItsEnd) {
  console().screen.set_cursor(5, 71);
  press_apart(keys({"abcdefghij", kLeft, kEnter}));
  EXPECT_EQ(edit_line(console(), kHere), "abcdefghij");
  EXPECT_EQ(cursor(), (ScreenPosition{5, 81}));  // the caller's line end goes one row down
}

TEST_F(EditorTest, TheFieldFollowsTheWindowWhenItScrolls) {
  console().screen.set_cursor(24, 1);
  press_apart(keys({std::string(100, 'a').c_str(), kHome, "X", kEnd, kEnter}));
  EXPECT_EQ(edit_line(console(), kHere), "X" + std::string(99, 'a'));
  EXPECT_EQ(sim_.screen.scrolls(), 1);
  EXPECT_EQ(row(23), "X" + std::string(79, 'a'));
  EXPECT_EQ(row(24), std::string(20, 'a'));
  EXPECT_EQ(cursor(), (ScreenPosition{24, 21}));
}

TEST_F(EditorTest, TheFieldFollowsTheWindowWhenABatchScrollsIt) {
  console().screen.set_cursor(24, 75);
  sim_.keyboard.type("abcdefghij");  // one batch, written across the bottom of the window
  press_apart(keys({kHome, "X", kEnd, kEnter}));
  EXPECT_EQ(edit_line(console(), kHere), "Xbcdefghij");
  EXPECT_EQ(sim_.screen.scrolls(), 1);
  EXPECT_EQ(sim_.screen.row(23).substr(74), "Xbcdef");
  EXPECT_EQ(row(24), "ghij");
  EXPECT_EQ(cursor(), (ScreenPosition{24, 5}));
}

TEST_F(EditorTest, ShorterLinesBlankWhatTheLongerOneLeft) {
  console().screen.set_cursor(2, 78);
  press_apart(keys({"abcdef", kHome, kDel, kDel, kDel, kDel, kEnter}));
  EXPECT_EQ(edit_line(console(), kHere), "ef");
  EXPECT_EQ(sim_.screen.row(2).substr(77), "ef ");
  EXPECT_EQ(row(3), "");
}

TEST_F(EditorTest, CtrlTShowsAndBlanksTheKeyLabels) {
  press_apart(keys({"12", ctrl('T')}));
  std::vector<std::string> label_rows;
  sim_.keyboard.set_wait_observer([&](std::optional<platform::Ticks> deadline) {
    if (!deadline) label_rows.push_back(sim_.screen.trimmed_row(25));
  });
  press_apart(keys({ctrl('T'), kEnter}));
  EXPECT_EQ(edit_line(console(), kHere), "12");
  ASSERT_EQ(label_rows.size(), 5u);
  EXPECT_EQ(label_rows[2], "");
  EXPECT_EQ(label_rows[3],
            "1       2       3       4       5       6       7       8       9       10");
  EXPECT_EQ(label_rows[4], "");
  EXPECT_FALSE(console().screen.key_label_line());
  EXPECT_EQ(row(1), "12");
}

TEST_F(EditorTest, PrinterCopyGetsTheFinalEntryOnce) {
  press_apart(keys({"13", named(NamedKey::kPrintScreen, kCtrl), kBackspace, "2", kEnter}));
  EXPECT_EQ(edit_line(console(), kHere), "12");
  EXPECT_EQ(sim_.screen.bells(), 1);
  EXPECT_TRUE(console().screen.printer_copy());
  EXPECT_EQ(sim_.printer.printed(), "12");
  EXPECT_EQ(row(1), "12");
  EXPECT_EQ(cursor(), (ScreenPosition{1, 3}));
}

// A printer that cannot be made ready, or fails while the copy is on: a second beep, the copy
// off, and the entry goes on as if the copy had never been switched.
TEST_F(EditorTest, AFailingPrinterLeavesTheCopyOffWithABeep) {
  sim_.printer.set_not_ready();
  press_apart(keys({"1", named(NamedKey::kPrintScreen, kCtrl), "2", kEnter}));
  EXPECT_EQ(edit_line(console(), kHere), "12");
  EXPECT_EQ(sim_.screen.bells(), 2);
  EXPECT_FALSE(console().screen.printer_copy());
  EXPECT_EQ(sim_.printer.switches(), "10");
  EXPECT_EQ(sim_.printer.printed(), "");
  EXPECT_EQ(row(1), "12");
}

TEST_F(EditorTest, APrinterThatFailsWhileTheCopyIsOnSwitchesItOff) {
  sim_.printer.set_room(3);
  press_apart(keys({named(NamedKey::kPrintScreen, kCtrl), "12345", kEnter}));
  EXPECT_EQ(edit_line(console(), kHere), "12345");
  EXPECT_EQ(sim_.screen.bells(), 2);
  EXPECT_FALSE(console().screen.printer_copy());
  EXPECT_EQ(sim_.printer.switches(), "10");
  EXPECT_EQ(sim_.printer.printed(), "123");
  EXPECT_EQ(row(1), "12345");  // the screen has the whole entry
  console().screen.write_text("more");
  EXPECT_EQ(sim_.printer.printed(), "123");
}

TEST_F(EditorTest, StreamModeEchoesOnTheConsoleAndWritesTheFinalEntryOnce) {
  sim_.streams.redirect_output();
  press_apart(keys({"13", kBackspace, "2", kLeft, kEnter}));
  EXPECT_EQ(edit_line(console(), kHere), "12");
  EXPECT_EQ(sim_.streams.output(), "12");
  EXPECT_EQ(row(1), "12");
  EXPECT_EQ(cursor(), (ScreenPosition{1, 3}));
}

// A character typed as text is a character of the entry whatever its code, shown as its glyph:
// a section sign (21) does not erase the entry as Ctrl+U does, a heart (3) does not break, a
// note (13) does not end it, an up-down arrow (18) leaves insert mode alone.
TEST_F(EditorTest, TextOfEveryControlCodeIsCharactersOfTheEntry) {
  std::string codes;
  std::vector<KeyPress> typed = {kIns};
  for (int c = 1; c < 32; ++c) {
    codes += static_cast<char>(c);
    typed.push_back(KeyPress::text(static_cast<std::uint8_t>(c)));
  }
  typed.insert(typed.end(), {kHome, KeyPress::text(0x12), kEnter});
  press_apart(typed);
  EXPECT_EQ(edit_line(console(), kHere), "\x12" + codes.substr(1));
  EXPECT_EQ(sim_.screen.bells(), 0);
  EXPECT_FALSE(console().screen.key_label_line());
  EXPECT_EQ(row(1), "\x12" + codes.substr(1));
  EXPECT_EQ(row(2), "");
  EXPECT_EQ(cursor(), (ScreenPosition{1, 32}));
}

// The final entry is written once more where it has to go: on the screen as the glyphs the echo
// showed, never as control functions; to the printer as its codes, and to a redirected output
// by the stream's rules, as any text: codes 13 and 10 each as CR LF, the rest as themselves.
TEST(EditorFinalEntryTest, TextOfControlCodesReachesEachSinkByTheStreamsRules) {
  // note, female sign, bullet, white circle, inverse circle, right angle, heart
  const std::string entry = "\x0D\x0C\x07\x09\x0A\x1C\x03";
  for (const bool output_redirected : {false, true}) {
    SCOPED_TRACE(output_redirected ? "standard output redirected" : "printer copy on");
    platform::SimulatedPlatform sim;
    if (output_redirected) sim.streams.redirect_output();
    platform::Platform host = sim.platform();
    Console console(host);
    console.screen.locate(3, 5);
    std::uint64_t ms = 0;
    if (!output_redirected) sim.keyboard.press_at(ms += 10, named(NamedKey::kPrintScreen, kCtrl));
    for (const char c : entry) {
      sim.keyboard.press_at(ms += 10, KeyPress::text(static_cast<std::uint8_t>(c)));
    }
    sim.keyboard.press_at(ms += 10, kEnter);
    EXPECT_EQ(edit_line(console, kHere), entry);
    EXPECT_EQ(sim.screen.trimmed_row(3), "    " + entry);
    EXPECT_EQ(console.screen.cursor_position(), (ScreenPosition{3, 5 + 7}));
    EXPECT_EQ(sim.screen.bells(), output_redirected ? 0 : 1);  // Ctrl+PrtSc's beep alone
    if (output_redirected) {
      EXPECT_EQ(sim.streams.output(), "\r\n\x0C\x07\x09\r\n\x1C\x03");
    } else {
      EXPECT_EQ(sim.printer.printed(), entry);
    }
  }
}

TEST_F(EditorTest, NoEchoWhenNeitherHandleIsTheConsole) {
  sim_.streams.redirect_output();
  sim_.streams.redirect_input(
      "ab\x08"
      "c\r");
  EXPECT_EQ(edit_line(console(), kHere), "ac");
  EXPECT_EQ(sim_.streams.output(), "ac");
  EXPECT_EQ(row(1), "");
}

TEST_F(EditorTest, RedirectedBytesHaveTheMeaningsOfTheKeys) {
  struct Case {
    std::string bytes;
    std::string line;
  };
  const Case cases[] = {
      {"abc\r", "abc"},
      {"ab\x08"
       "c\r",
       "ac"},
      {"abc\x1b"
       "d\r",
       "d"},
      {"abc\x0b"
       "x\r",
       "xbc"},
      {"ab\x09"
       "c\r",
       "ab      c"},
      {std::string("a\0b\r", 4), "ab"},
      {"a\x01\x7F\xFF\r", "a\x01\x7F\xFF"},
      {"abc\x0b\x12x\r", "xabc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("bytes: " + c.bytes);
    platform::SimulatedPlatform sim;
    sim.streams.redirect_input(c.bytes);
    platform::Platform host = sim.platform();
    Console console(host);
    EXPECT_EQ(edit_line(console, kHere), c.line);
    EXPECT_EQ(sim.screen.trimmed_row(1), c.line);
    EXPECT_EQ(sim.streams.input_left(), 0u);
  }
}

TEST_F(EditorTest, RedirectedLinesEndInCrLfInLfAloneOrInCr) {
  sim_.streams.redirect_input("12\r\n34\n\n56\r\r\nx");
  std::vector<std::string> entries;
  try {
    while (true) entries.push_back(edit_line(console(), kHere));
  } catch (const lifecycle::ProgramEnd& end) {
    EXPECT_EQ(end.kind, lifecycle::ProgramEnd::Kind::kError);
    EXPECT_EQ(end.error_number, lifecycle::kInputPastEndOfFile);
    EXPECT_EQ(end.where, kHere);
  }
  EXPECT_EQ(entries, (std::vector<std::string>{"12", "34", "", "56", ""}));
  EXPECT_FALSE(console().screen.echo_mode());
}

TEST_F(EditorTest, ALineFeedAfterTheCarriageReturnOfTheTitleKeyBelongsToIt) {
  sim_.streams.redirect_input("\r\n7\n");
  EXPECT_EQ(read_key(console()), "\r");
  EXPECT_EQ(edit_line(console(), kHere), "7");
}

// A program whose main flow is one entry after a prompt on a cleared screen.
int run_entry(platform::Platform& host) {
  return lifecycle::start_program(host, [](Console& console) {
    console.screen.clear_screen();
    console.screen.write_text("how many numbers? ");
    edit_line(console, kHere);
    ADD_FAILURE() << "the entry should not end";
  });
}

TEST_F(EditorTest, BreakKeysEndTheProgramRightAfterTheEntry) {
  for (const KeyPress& break_key : {ctrl('C'), named(NamedKey::kBreak, kCtrl)}) {
    SCOPED_TRACE(platform::describe(break_key));
    platform::SimulatedPlatform sim;
    platform::Platform host = sim.platform();
    sim.keyboard.type("123");
    sim.keyboard.press(kHome);
    sim.keyboard.press_at(100, break_key);
    sim.keyboard.type("typed after");        // discarded by the break
    sim.keyboard.press_at(5000, code('k'));  // the closing key wait
    EXPECT_EQ(run_entry(host), 0);
    EXPECT_EQ(sim.screen.trimmed_row(1), "how many numbers? 123*Break*");
    EXPECT_EQ(sim.screen.trimmed_row(2), "Hit any key to return to system");
    EXPECT_EQ(sim.keyboard.pending(), 0u);
  }
}

TEST_F(EditorTest, BreakIntoARedirectedOutputFollowsThePrompt) {
  sim_.streams.redirect_output();
  sim_.keyboard.type("12");
  sim_.keyboard.press(named(NamedKey::kBreak));
  EXPECT_EQ(run_entry(host_), 0);
  EXPECT_EQ(sim_.streams.output(), "how many numbers? *Break*");
  EXPECT_EQ(row(1), "12");  // the echo, on the console screen alone
}

TEST_F(EditorTest, TheEndOfARedirectedInputIsError62) {
  sim_.streams.redirect_input("12");
  EXPECT_EQ(run_entry(host_), 0);
  EXPECT_EQ(row(1), "how many numbers? 12");
  EXPECT_EQ(row(2), "Input past end of file in module KORV_2   at address 1234:0ABC");
  EXPECT_EQ(row(3), "");  // no closing key prompt: the input is not the console
}

TEST_F(EditorTest, TheEndOfARedirectedInputIntoARedirectedOutput) {
  sim_.streams.redirect_input("12");
  sim_.streams.redirect_output();
  EXPECT_EQ(run_entry(host_), 0);
  EXPECT_EQ(sim_.streams.output(),
            "how many numbers? \r\nInput past end of file in module KORV_2   at address "
            "1234:0ABC\r\n");
}

// Input from a file, output to the console: after an entry whose last character went into
// column 80 the cursor stands on column 1 of the next row, where the next character would go.
// When the input ends there, the report's first CR LF is a line end of its own and leaves an
// empty row, as after an entry ended anywhere else; at the bottom of the window the rows
// scroll up. However far the input has been read ahead.
TEST(EditorEndOfInputTest, AfterAnEntryThatFilledColumn80) {
  const std::string entry = std::string(61, '0') + "1";
  for (const int prompt_row : {1, 24}) {
    for (const std::size_t read_ahead : {std::string::npos, std::size_t{0}, std::size_t{5}}) {
      SCOPED_TRACE(testing::Message()
                   << "prompt on row " << prompt_row << ", " << read_ahead << " bytes read ahead");
      platform::SimulatedPlatform sim;
      sim.streams.redirect_input(entry);
      sim.streams.set_read_ahead(read_ahead);
      platform::Platform host = sim.platform();
      lifecycle::start_program(host, [&](Console& console) {
        console.screen.clear_screen();
        console.screen.locate(prompt_row, 1);
        console.screen.write_text("how many numbers? ");
        edit_line(console, kHere);
      });
      const int entry_row = prompt_row == 1 ? 1 : 21;  // three scrolls from the bottom row
      EXPECT_EQ(sim.screen.trimmed_row(entry_row), "how many numbers? " + entry);
      EXPECT_EQ(sim.screen.trimmed_row(entry_row + 1), "");
      EXPECT_EQ(sim.screen.trimmed_row(entry_row + 2),
                "Input past end of file in module KORV_2   at address 1234:0ABC");
      EXPECT_EQ(sim.screen.trimmed_row(entry_row + 3), "");
      EXPECT_EQ(sim.screen.cursor().row, entry_row + 3);
      EXPECT_EQ(sim.screen.cursor().column, 1);
    }
  }
}

// A run of characters read ahead goes into the line at once; the line, the screen, the beeps
// and the standard output come out as when every byte is taken alone.
TEST(EditorReadAheadTest, RunsOfCharactersAsOneByteAtATime) {
  const std::string inputs[] = {
      "12\r\n-345\r\n" + std::string(300, 'z') +
          "\r\nab\x08"
          "c\x0bX\x12Y\r\n\x01\x7f\xff\tq\r\r\n",
      "a\nbb\n\n" + std::string(254, 'c') +
          "de\x1b"
          "fg\x05\x0e" +
          std::string(70, 'h') + "\r" + std::string(200, 'i') + "\x1c\x1c\x1d" + "jk",
      // A code with a meaning of its own, a control code that is a character, and codes from
      // 127 on, at every place of a run's first words.
      [] {
        std::string entries;
        for (const char code : {'\x02', '\x0b', '\x1f', '\x01', '\x19', '\x7f', '\x80', '\xff'}) {
          for (std::size_t at = 0; at < 18; ++at) entries += std::string(at, '5') + code + "7\n";
        }
        return entries;
      }(),
  };
  struct Outcome {
    std::vector<std::string> entries;
    std::string screen;
    int bells = 0;
    std::string output;
  };
  auto edit_all = [](const std::string& input, bool output_is_console, std::size_t read_ahead) {
    platform::SimulatedPlatform sim;
    sim.streams.redirect_input(input);
    sim.streams.set_read_ahead(read_ahead);
    if (!output_is_console) sim.streams.redirect_output();
    platform::Platform host = sim.platform();
    Console console(host);
    console.screen.locate(22, 75);
    Outcome outcome;
    try {
      while (true) {
        outcome.entries.push_back(edit_line(console, kHere));
        console.screen.new_line();
      }
    } catch (const lifecycle::ProgramEnd& end) {
      EXPECT_EQ(end.error_number, lifecycle::kInputPastEndOfFile);
    }
    outcome.screen = sim.screen.to_string();
    outcome.screen += testing::PrintToString(console.screen.cursor_position());
    outcome.bells = sim.screen.bells();
    outcome.output = sim.streams.output();
    return outcome;
  };
  for (const std::string& input : inputs) {
    for (const bool output_is_console : {true, false}) {
      const Outcome alone = edit_all(input, output_is_console, 0);
      for (const std::size_t read_ahead : {std::size_t{1}, std::size_t{7}, std::string::npos}) {
        SCOPED_TRACE(testing::Message() << "input " << testing::PrintToString(input) << ", "
                                        << read_ahead << " bytes read ahead, output "
                                        << (output_is_console ? "console" : "redirected"));
        const Outcome run = edit_all(input, output_is_console, read_ahead);
        EXPECT_EQ(run.entries, alone.entries);
        EXPECT_EQ(run.screen, alone.screen);
        EXPECT_EQ(run.bells, alone.bells);
        EXPECT_EQ(run.output, alone.output);
      }
    }
  }
}

}  // namespace
}  // namespace console
