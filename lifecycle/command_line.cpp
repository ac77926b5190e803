#include "lifecycle/command_line.h"

#include <cstdint>
#include <string_view>
#include <vector>

#include "lifecycle/program.h"

namespace lifecycle {
namespace {

constexpr std::string_view kUsage =
    "usage: statcalc [--printer FILE]\n"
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
    "Ctrl+PrtSc switches a copy of the output to a printer: with --printer FILE (or\n"
    "STATCALC_PRINTER=FILE in the environment) it is appended to FILE, a line at a\n"
    "time; a file that cannot be written beeps twice and leaves the copy off. It\n"
    "takes no other argument: no input file (give it on standard input), and a lone\n"
    "- or -- is refused like any other. Exit status: 0; 2 for a refused argument;\n"
    "255 after a failed write. More in statcalc(1).\n";

constexpr std::string_view kPrinterOption = "--printer";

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

CommandLineAnswer refusal(const std::string& what) {
  return {"statcalc: " + what + "; see 'statcalc --help'\n", true, kUsageExitCode};
}

// The --printer options: their file names in order, or the refusal of the first that is
// wrong; `others` gets every other argument.
std::optional<CommandLineAnswer> printer_options(std::span<const char* const> arguments,
                                                 std::vector<std::string>& files,
                                                 std::vector<const char*>& others) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    std::optional<std::string_view> file;
    if (argument == kPrinterOption) {
      if (i + 1 == arguments.size()) return refusal("--printer needs a file name");
      file = arguments[++i];
    } else if (argument.starts_with(kPrinterOption) && argument[kPrinterOption.size()] == '=') {
      file = argument.substr(kPrinterOption.size() + 1);
    }
    if (!file) {
      others.push_back(arguments[i]);
      continue;
    }
    if (file->empty()) return refusal("--printer needs a file name");
    files.emplace_back(*file);
  }
  return std::nullopt;
}

}  // namespace

RunOptions run_options(std::span<const char* const> arguments, const char* printer_variable) {
  std::vector<std::string> files;
  std::vector<const char*> others;
  RunOptions options;
  if (printer_variable != nullptr && *printer_variable != '\0') options.printer = printer_variable;
  if (!printer_options(arguments, files, others) && !files.empty()) options.printer = files.back();
  return options;
}

std::optional<CommandLineAnswer> answer_command_line(std::span<const char* const> all) {
  std::vector<std::string> files;
  std::vector<const char*> rest;
  if (auto refused = printer_options(all, files, rest)) return refused;
  // --help and --version stand alone; with --printer they are not understood.
  if (!files.empty() && !rest.empty()) {
    return refusal("unexpected argument " + quoted(rest.front()));
  }
  const std::span<const char* const> arguments(rest);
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
