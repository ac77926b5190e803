// The program in a web page: its libraries plus this entry point, on the web host.
#include "calculator/main_flow.h"
#include "lifecycle/program.h"
#include "platform/web/web_platform.h"

int main() {
  platform::WebPlatform web;
  const int exit_code = lifecycle::start_program(
      web.host(), [](console::Console& c) { calculator::MainFlow(c).run(); });
  web.finish(exit_code);
  return exit_code;
}
