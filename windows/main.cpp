// statcalc.exe: the program's libraries plus this entry point, on the Windows console's host.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string_view>
#include <vector>

#include "calculator/main_flow.h"
#include "lifecycle/command_line.h"
#include "lifecycle/program.h"
#include "platform/windows/windows_platform.h"

int main(int argc, char* argv[]) {
  // The C runtime's streams carry the answers to the command line: as bytes, the same as on
  // every other host, with no line ends of its own making.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  // /? alone asks for the usage text, as Windows' own commands take it.
  std::vector<const char*> arguments(argv + 1, argv + argc);
  if (arguments.size() == 1 && std::string_view(arguments[0]) == "/?") arguments[0] = "--help";
  // An argument is answered, or refused, before anything touches the console.
  if (const auto answer = lifecycle::answer_command_line(arguments)) {
    return lifecycle::give_answer(*answer, stdout, stderr);
  }
  platform::WindowsPlatform windows;
  const int status = lifecycle::start_program(
      windows.host(), [](console::Console& c) { calculator::MainFlow(c).run(); });
  return windows.interrupted() ? lifecycle::kInterruptExitCode : status;
}
