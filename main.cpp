// The program is its libraries plus this entry point.
#include <cstdio>
#include <cstdlib>

#include "calculator/main_flow.h"
#include "lifecycle/command_line.h"
#include "lifecycle/program.h"
#include "platform/posix/posix_platform.h"

int main(int argc, char* argv[]) {
  // An argument is answered, or refused, before anything touches the terminal.
  const std::span<const char* const> arguments(argv + 1, argv + argc);
  if (const auto answer = lifecycle::answer_command_line(arguments)) {
    return lifecycle::give_answer(*answer, stdout, stderr);
  }
  platform::PosixPlatform posix(
      lifecycle::run_options(arguments, std::getenv(lifecycle::kPrinterVariable)).printer);
  int code = lifecycle::start_program(posix.host(),
                                      [](console::Console& c) { calculator::MainFlow(c).run(); });
  posix.finish();
  if (code == 0 && posix.terminal_lost()) code = lifecycle::kFailureExitCode;
  if (code == lifecycle::kInterruptExitCode || posix.interrupted()) posix.end_by_interrupt();
  return code;
}
