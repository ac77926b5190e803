// statcalc.exe: the program's libraries plus this entry point, on the Windows console's host.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "calculator/main_flow.h"
#include "lifecycle/command_line.h"
#include "lifecycle/program.h"
#include "platform/windows/windows_platform.h"
#include "windows/usage.h"

int main(int argc, char* argv[]) {
  // The C runtime's streams carry the answers to the command line: as bytes, the same as on
  // every other host, with no line ends of its own making.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  std::vector<const char*> arguments(argv + 1, argv + argc);
  // --help, and /? or -? alone as Windows' own commands take them: the usage text for Windows.
  if (arguments.size() == 1) {
    const std::string_view only = arguments[0];
    if (only == "--help" || only == "/?" || only == "-?") {
      return lifecycle::give_answer({std::string(windows_usage::kUsage)}, stdout, stderr);
    }
  }
  // An argument is answered, or refused, before anything touches the console; a line of text
  // ends with CR LF here.
  if (auto answer = lifecycle::answer_command_line(arguments)) {
    std::string text;
    for (const char c : answer->text) text += c == '\n' ? std::string("\r\n") : std::string(1, c);
    answer->text = std::move(text);
    return lifecycle::give_answer(*answer, stdout, stderr);
  }
  platform::WindowsPlatform windows(
      lifecycle::run_options(arguments, std::getenv(lifecycle::kPrinterVariable)).printer);
  const int status = lifecycle::start_program(
      windows.host(), [](console::Console& c) { calculator::MainFlow(c).run(); });
  return windows.interrupted() ? lifecycle::kInterruptExitCode : status;
}
