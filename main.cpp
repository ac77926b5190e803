// The program is its libraries plus this entry point.
#include "calculator/main_flow.h"
#include "lifecycle/program.h"
#include "platform/posix/posix_platform.h"

int main() {
  platform::PosixPlatform posix;
  return lifecycle::start_program(posix.host(),
                                  [](console::Console& c) { calculator::MainFlow(c).run(); });
}
