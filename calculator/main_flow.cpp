/*
 * Runs the program as an endless loop of calculations after the title screen. Each pass clears the
 * screen, resets one shared accumulator, asks for a count, feeds it that many numbers, then prints
 * the mean, variance and standard deviation. The loop has no exit of its own: a count of 0, a
 * number of -1 or an answer other than y leaves through lifecycle::end_program.
 */
#include "calculator/main_flow.h"

#include <cstdint>
#include <string>

#include "calculator/statistics_accumulator.h"
#include "calculator/title_screen.h"
#include "console/console.h"
#include "console/keyboard_waits.h"
#include "console/line_input.h"
#include "console/number_display.h"
#include "lifecycle/ends/program_end.h"

namespace calculator {
namespace {

// What follows an output item, and whether a prompt ends in a question mark.
constexpr bool kEndLine = true;
constexpr bool kSameLine = false;
constexpr bool kQuestionMark = true;
constexpr bool kNoQuestionMark = false;

constexpr std::string_view kCountPrompt = "how many numbers";
constexpr std::string_view kNumberPrompt = "number: ";
constexpr std::string_view kOutOfRange = "Number out of range";
constexpr std::string_view kRedo = "Redo from start";
constexpr std::string_view kMeanLabel = "mean = ";
constexpr std::string_view kVarianceLabel = "variation = ";
constexpr std::string_view kStdDevLabel = "standard deviatoin = ";
constexpr std::string_view kRunAgainPrompt = "run again(y/n)";
constexpr std::string_view kRunAgainKeyword = "y";

constexpr std::int16_t kHighestCount = 10;
constexpr std::int16_t kExitNumber = -1;

// The entries, as run-time error reports name them.
constexpr lifecycle::Location kCountInput{0x0F5C, 0x02B6};
constexpr lifecycle::Location kNumberInput{0x0F5C, 0x0343};
constexpr lifecycle::Location kRunAgainInput{0x0F5C, 0x045D};

// Changes only the ASCII letters A to Z, whatever the locale; all other bytes pass through.
std::string lower_case(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

void MainFlow::run() {
  console::TextScreen& screen = console_.screen;
  StatisticsAccumulator accumulator;
  TitleScreen(console_).show();

  while (true) {
    screen.clear_screen();
    accumulator.reset();
    const std::int16_t count =
        console::input_integer(console_, kCountPrompt, kQuestionMark, kCountInput);
    if (count == 0) lifecycle::end_program();

    // The counters are single-precision values, and the limit is taken once.
    const float last = static_cast<float>(count);
    bool refused = false;
    // A negative count skips this loop altogether, so the results printed are the zeros left by
    // reset().
    for (float i = 1.0f; i <= last; i += 1.0f) {
      // Tested before the first number is asked for, so a count of 11 stores nothing and the index
      // stays within the accumulator's arrays.
      if (count > kHighestCount) {
        screen.print_text(kOutOfRange, kEndLine);
        screen.print_text(kRedo, kEndLine);
        // The next pass clears the screen, so the pause is what leaves the two messages readable.
        console::sleep_seconds(console_, 1);
        refused = true;
        break;
      }
      const std::int16_t x =
          console::input_integer(console_, kNumberPrompt, kNoQuestionMark, kNumberInput);
      // The counter rounded to an integer: it only ever holds whole numbers, 1 to 10, which
      // convert exactly.
      accumulator.add_value(static_cast<int>(i), x, count);
      if (x == kExitNumber) lifecycle::end_program();
    }
    if (refused) continue;

    // Needs the mean left by the last add_value, since earlier ones divide a partial sum by the
    // full count: for 2 and 4 it goes 1, then 3.
    accumulator.compute_spread(count);
    screen.print_text("", kEndLine);
    screen.print_text(kMeanLabel, kSameLine);
    console::print_single(screen, accumulator.mean());
    screen.print_text(kVarianceLabel, kSameLine);
    console::print_single(screen, accumulator.variance());
    screen.print_text(kStdDevLabel, kSameLine);
    console::print_single(screen, accumulator.std_dev());

    const std::string answer =
        console::input_string(console_, kRunAgainPrompt, kQuestionMark, kRunAgainInput);
    // The whole answer must match: "Y" goes on, while "yes" or an empty answer ends the program.
    if (lower_case(answer) != kRunAgainKeyword) lifecycle::end_program();
  }
}

}  // namespace calculator
