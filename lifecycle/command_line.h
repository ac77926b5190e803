// The command line. The program takes one option of its own, the file of its printer copy
// (--printer FILE, or the environment's STATCALC_PRINTER); it answers --help and --version,
// as every command-line tool does, and refuses anything else, so that an argument the user
// meant (a file name, an option) is never silently dropped. All of it is settled before the
// terminal is touched.
#pragma once

#include <cstdio>
#include <optional>
#include <span>
#include <string>

namespace lifecycle {

// The status of a refused command line.
inline constexpr int kUsageExitCode = 2;

// What the program does instead of running: `text` goes to standard output, or to standard
// error when `to_error` is set, and the process exits with `exit_code`.
struct CommandLineAnswer {
  std::string text;
  bool to_error = false;
  int exit_code = 0;
};

// The environment variable that names the printer copy's file when --printer does not.
inline constexpr const char* kPrinterVariable = "STATCALC_PRINTER";

// How the program runs, from its command line and environment.
struct RunOptions {
  // The file the printer copy is appended to; none, the copy goes nowhere.
  std::optional<std::string> printer;

  friend bool operator==(const RunOptions&, const RunOptions&) = default;
};

// The arguments after the program's name. Empty, or --printer FILE (--printer=FILE; the last
// one counts): no answer, the program runs. --printer without a file name, or with an empty
// one: refused, status kUsageExitCode. `--help` alone:
// the usage text, status 0. `--version` alone: the name and version, status 0. Anything else
// (a lone `-` and `--` included): one line on standard error naming the first argument that
// is not understood, status kUsageExitCode.
std::optional<CommandLineAnswer> answer_command_line(std::span<const char* const> arguments);

// The options of a command line that answer_command_line() lets run. `printer_variable`: the
// environment's STATCALC_PRINTER, or null when it is not set; an empty one names no file, and
// --printer takes its place.
RunOptions run_options(std::span<const char* const> arguments, const char* printer_variable);

// Writes the answer to `standard_output` or `standard_error` and returns the exit code; when
// the usage or version text cannot be written, kFailureExitCode instead.
int give_answer(const CommandLineAnswer& answer, std::FILE* standard_output,
                std::FILE* standard_error);

}  // namespace lifecycle
