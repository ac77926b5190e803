// The title screen's texts as the tests expect them, written out once for every test that
// looks at the title screen: the end-to-end tests in Python read them from here too
// (tests/harness/statcalc_harness.py), so keep each a plain string literal.
#pragma once

#include <array>
#include <string_view>

namespace calculator::testing {

// Row 3, between 29 stars and 30.
inline constexpr std::string_view kHeading = "WELCOME TO STATISTICS";

// Rows 5 to 12, from column 4.
inline constexpr std::array<std::string_view, 8> kInstructionLines = {
    "This program will find the mean, variance and standard deviation of ten",
    "numbres. When prompted enter how many numbers you are going to use.",
    "Then enter the value of the number and press enter to enter the next",
    "number.You will be given the option to run the program again after the",
    "answer are given. to exit while the program is runnig enter 0 at the",
    "'how many numbres:' prompt or -1 at the 'number:' prompt. Only enter",
    "possitive numbers expet for the exit command. If you enter any thing",
    "other than a number you will be propmted to re-enter the number.",
};

inline constexpr std::string_view kPressAnyKey = "Press any key to continue";

}  // namespace calculator::testing
