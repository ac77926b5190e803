/*
 * Draws a framed welcome screen in a fixed order, then holds it until a character arrives. The
 * banner and the frame are printed first, and the closing bars scroll the window. The instructions
 * and the key prompt follow by absolute row, so they depend on that scroll having already
 * happened. Everything goes through the text screen of the caller's console, which the key wait
 * also uses.
 */
#include "calculator/title_screen.h"

#include <array>
#include <cmath>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/keyboard_waits.h"
#include "lifecycle/ends/program_end.h"

namespace calculator {
namespace {

// What follows an output item.
constexpr bool kEndLine = true;
constexpr bool kSameLine = false;

struct Instruction {
  int row;
  std::string_view text;
};

constexpr std::array<Instruction, 8> kInstructions = {{
    {5, "This program will find the mean, variance and standard deviation of ten"},
    {6, "numbres. When prompted enter how many numbers you are going to use."},
    {7, "Then enter the value of the number and press enter to enter the next"},
    {8, "number.You will be given the option to run the program again after the"},
    {9, "answer are given. to exit while the program is runnig enter 0 at the"},
    {10, "'how many numbres:' prompt or -1 at the 'number:' prompt. Only enter"},
    {11, "possitive numbers expet for the exit command. If you enter any thing"},
    {12, "other than a number you will be propmted to re-enter the number."},
}};

constexpr std::string_view kTitle = "WELCOME TO STATISTICS";
constexpr std::string_view kSidePiece = "***";
constexpr std::string_view kPressAnyKey = "Press any key to continue";

// The places that move the cursor, as run-time error reports name them.
constexpr lifecycle::Location kLeftFrameLocate{0x0F5C, 0x0162};
constexpr lifecycle::Location kRightFrameLocate{0x0F5C, 0x0187};
constexpr lifecycle::Location kInstructionLocate{0x0F5C, 0x01E1};
constexpr lifecycle::Location kPressAnyKeyLocate{0x0F5C, 0x021A};

}  // namespace

void TitleScreen::show() {
  console::TextScreen& screen = console_.screen;
  screen.clear_screen();
  const std::string full_bar(80, '*');
  // 29 stars, the 21 characters of the title and 30 stars make exactly 80 columns, so a title of
  // another length needs other bar lengths.
  const std::string left_bar(29, '*');
  const std::string right_bar(30, '*');

  screen.print_text("", kEndLine);
  screen.print_text("", kEndLine);
  screen.print_text(full_bar, kEndLine);
  screen.print_text(left_bar, kSameLine);
  screen.print_text(kTitle, kSameLine);
  screen.print_text(right_bar, kEndLine);
  screen.print_text(full_bar, kEndLine);
  screen.print_text("", kEndLine);
  screen.print_text("", kEndLine);

  // The frame's sides run one row lower than they end up: the third bar below scrolls the
  // window up by one.
  for (float row = 4.0f; row <= 21.0f; row += 1.0f) {
    // Whole numbers this small are exact in a float, so the loop reaches 21 and draws 18 rows.
    const int r = static_cast<int>(std::lround(row));
    screen.locate(r, 1, kLeftFrameLocate);
    screen.print_text(kSidePiece, kEndLine);
    screen.locate(r, 78, kRightFrameLocate);
    screen.print_text(kSidePiece, kEndLine);
  }
  // The last side piece ends its line on row 21, so the bars fill rows 22 to 24 and stand on 21 to
  // 23 after the scroll.
  for (int bar = 0; bar < 3; ++bar) screen.print_text(full_bar, kEndLine);

  for (const Instruction& line : kInstructions) {
    // Column 4 is just right of the left side piece; a text over 74 characters would run into the
    // right one at column 78.
    screen.locate(line.row, 4, kInstructionLocate);
    screen.print_text(line.text, kEndLine);
  }
  screen.locate(20, 4, kPressAnyKeyLocate);
  screen.print_text(kPressAnyKey, kEndLine);

  // Keys that yield no character are dropped. At the end of a redirected input the program ends
  // inside this call, and show() does not return.
  const std::string key = console::read_key(console_);
  screen.print_text(key, kEndLine);
}

}  // namespace calculator
