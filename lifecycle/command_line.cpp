#include "lifecycle/command_line.h"

#include <cstdint>
#include <string_view>

#include "lifecycle/program.h"

namespace lifecycle {
namespace {

constexpr std::string_view kUsage =
    "usage: statcalc\n"
    "       statcalc --help | --version\n"
    "\n"
    "The mean, population variance and standard deviation of one to ten 16-bit\n"
    "integers, on a 25 x 80 text screen: it asks for the count, then each number,\n"
    "then whether to run again. With standard input or output redirected it reads\n"
    "and writes plain bytes, an entry a line: first the title screen's key (an empty\n"
    "line), then the count, the numbers and the answer, for example\n"
    "\n"
    "  { echo; wc -l < nums.txt; cat nums.txt; echo n; } | statcalc\n"
    "\n"
    "It takes no other argument: no file name (give the file on standard input), and\n"
    "a lone - or -- is refused like any other. Exit status: 0; 2 for a refused\n"
    "argument; 255 after a failed write. More in statcalc(1).\n";

// The argument as it is named in the one line of the refusal: a control character would
// break the line or reach the terminal as a command, so it is written as \xNN.
std::string quoted(std::string_view argument) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text = "'";
  for (const char c : argument) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte < 0x20 || byte == 0x7F) {
      text += "\\x";
      text += kHex[byte >> 4];
      text += kHex[byte & 0xF];
    } else {
      text += c;
    }
  }
  return text + "'";
}

}  // namespace

std::optional<CommandLineAnswer> answer_command_line(std::span<const char* const> arguments) {
  if (arguments.empty()) return std::nullopt;
  const std::string_view first = arguments[0];
  if (arguments.size() == 1 && first == "--help") return CommandLineAnswer{std::string(kUsage)};
  if (arguments.size() == 1 && first == "--version") {
    return CommandLineAnswer{"statcalc " STATCALC_VERSION "\n"};
  }
  // --help or --version with more after it: the first of the rest is what is not understood.
  const std::string_view refused = first == "--help" || first == "--version" ? arguments[1] : first;
  return CommandLineAnswer{
      "statcalc: unexpected argument " + quoted(refused) + "; see 'statcalc --help'\n", true,
      kUsageExitCode};
}

int give_answer(const CommandLineAnswer& answer, std::FILE* standard_output,
                std::FILE* standard_error) {
  std::FILE* stream = answer.to_error ? standard_error : standard_output;
  const bool written =
      std::fwrite(answer.text.data(), 1, answer.text.size(), stream) == answer.text.size() &&
      std::fflush(stream) == 0;
  // A refusal keeps its own status even when standard error is gone: the status says it all.
  return written || answer.to_error ? answer.exit_code : kFailureExitCode;
}

}  // namespace lifecycle
