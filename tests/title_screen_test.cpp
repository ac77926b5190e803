#include "calculator/title_screen.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/simulated_platform.h"

namespace calculator {
namespace {

std::string framed(std::string_view text) {
  std::string row = "***" + std::string(text);
  row.resize(77, ' ');
  return row + "***";
}

// The finished screen while the key wait runs, rows 1 to 25.
std::vector<std::string> finished_screen() {
  const std::string bar(80, '*');
  std::vector<std::string> rows(25, std::string(80, ' '));
  rows[1] = bar;
  rows[2] = std::string(29, '*') + "WELCOME TO STATISTICS" + std::string(30, '*');
  rows[3] = bar;
  const char* instructions[] = {
      "This program will find the mean, variance and standard deviation of ten",
      "numbres. When prompted enter how many numbers you are going to use.",
      "Then enter the value of the number and press enter to enter the next",
      "number.You will be given the option to run the program again after the",
      "answer are given. to exit while the program is runnig enter 0 at the",
      "'how many numbres:' prompt or -1 at the 'number:' prompt. Only enter",
      "possitive numbers expet for the exit command. If you enter any thing",
      "other than a number you will be propmted to re-enter the number.",
  };
  for (int r = 5; r <= 12; ++r) rows[r - 1] = framed(instructions[r - 5]);
  for (int r = 13; r <= 19; ++r) rows[r - 1] = framed("");
  rows[19] = framed("Press any key to continue");
  for (int r = 21; r <= 23; ++r) rows[r - 1] = bar;
  return rows;
}

class TitleScreenTest : public ::testing::Test {
 protected:
  void show() {
    console::Console console(host_);
    console.screen.attach_console();
    TitleScreen(console).show();
  }
  platform::SimulatedPlatform sim_;
  platform::Platform host_ = sim_.platform();
};

TEST_F(TitleScreenTest, OrdinaryKeyIsWrittenAtRow21) {
  sim_.keyboard.type_at(10, "q");
  sim_.screen.set_row_text(25, "left by the shell");
  show();
  std::vector<std::string> rows = finished_screen();
  rows[20][0] = 'q';
  rows[24] = std::string(80, ' ');  // the clear blanked the bottom line too
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(sim_.screen.row(r), rows[r - 1]) << "row " << r;
  EXPECT_EQ(sim_.screen.scrolls(), 1);
  EXPECT_EQ(sim_.screen.cursor().row, 22);
  EXPECT_EQ(sim_.screen.cursor().column, 1);
}

TEST_F(TitleScreenTest, EnterIsALineEndOfItsOwn) {
  sim_.keyboard.press_at(10, platform::KeyPress::named(platform::NamedKey::kF3));
  sim_.keyboard.type_at(20, "\r");
  show();
  const std::vector<std::string> rows = finished_screen();
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(sim_.screen.row(r), rows[r - 1]) << "row " << r;
  EXPECT_EQ(sim_.screen.cursor().row, 23);
  EXPECT_EQ(sim_.screen.cursor().column, 1);
}

TEST_F(TitleScreenTest, CursorStaysHidden) {
  sim_.keyboard.type_at(10, "q");
  show();
  EXPECT_FALSE(sim_.screen.cursor().visible);
}

}  // namespace
}  // namespace calculator
