// The whole program on the simulated host with standard input redirected from arbitrary bytes.
//
// Input: one flag byte (fuzz::set_up_output: standard output redirected too, lost), then the
// bytes of standard input. No key is ever pressed: the program's pauses run out on the clock.
// The input is finite and nothing waits for a key without a deadline when standard input is
// not the keyboard, so every run must end in order.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/program_run.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  platform::SimulatedPlatform host;
  fuzz::set_up_output(host, data[0]);
  host.streams.redirect_input(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  fuzz::run_program(host, /*keys_may_run_out=*/false);
  return 0;
}
