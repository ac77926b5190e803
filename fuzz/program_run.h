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

// The flag byte that starts a program fuzz input: bit 0, standard output redirected; bit 1,
// standard output fails once it has taken (flags >> 2) * 32 bytes, as a disk that fills up.
inline void set_up_output(platform::SimulatedPlatform& host, std::uint8_t flags) {
  if (flags & 1) host.streams.redirect_output();
  if (flags & 2) host.streams.lose_output_after(static_cast<std::size_t>(flags >> 2) * 32);
}

// Runs the program to its end. A run whose script of keys runs out while the program waits
// without a deadline has simply stopped being driven: with `keys_may_run_out` that is no fault,
// and nothing is checked; without it, it is a wait that would never end on a real host.
// Every other run must end in order: exit code 0 (the failure code once output was lost), the
// console and the keyboard handed back, and, in a redirected output, no code 0, which the
// stream never carries. A run whose output was lost ends at its next wait for a key, so it
// never waits for a key again.
inline void run_program(platform::SimulatedPlatform& host, bool keys_may_run_out) {
  platform::Platform platform = host.platform();
  host.keyboard.set_wait_observer([&host](std::optional<platform::Ticks> deadline) {
    const bool waits = !deadline || *deadline > host.clock.now();
    check(!(waits && host.streams.output_lost()));
  });
  int exit_code = 0;
  try {
    exit_code = lifecycle::start_program(
        platform, [](console::Console& console) { calculator::MainFlow(console).run(); });
  } catch (const platform::ScriptExhausted&) {
    check(keys_may_run_out && !host.streams.output_lost());
    return;
  }
  check(exit_code == (host.streams.output_lost() ? lifecycle::kFailureExitCode : 0));
  check(!host.keyboard.attached());
  check(host.screen.cursor().visible);
  if (!host.streams.output_is_console()) {
    check(host.streams.output().find('\0') == std::string_view::npos);
  }
}

}  // namespace fuzz
