// The whole program on the simulated host, as the program fuzz targets run it.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "calculator/main_flow.h"
#include "lifecycle/program.h"
#include "platform/simulated/simulated_platform.h"

namespace fuzz {

inline void check(bool condition) {
  if (!condition) std::abort();
}

// Runs the program to its end. A run whose script of keys runs out while the program waits
// without a deadline has simply stopped being driven: with `keys_may_run_out` that is no fault,
// and nothing is checked; without it, it is a wait that would never end on a real host.
// Every other run must end in order: exit code 0, the console and the keyboard handed back,
// and, in a redirected output, no code 0, which the stream never carries.
inline void run_program(platform::SimulatedPlatform& host, bool keys_may_run_out) {
  platform::Platform platform = host.platform();
  int exit_code = 0;
  try {
    exit_code = lifecycle::start_program(
        platform, [](console::Console& console) { calculator::MainFlow(console).run(); });
  } catch (const platform::ScriptExhausted&) {
    check(keys_may_run_out);
    return;
  }
  check(exit_code == 0);
  check(!host.keyboard.attached());
  check(host.process.break_check());
  check(host.screen.cursor().visible);
  if (!host.streams.output_is_console()) {
    check(host.streams.output().find('\0') == std::string_view::npos);
  }
}

}  // namespace fuzz
