// The cost of one entry: the field rules alone, and the editor on the simulated host with a
// full line typed ahead (put in by batches) or pressed key by key.
#include <benchmark/benchmark.h>

#include <string>

#include "console/field_rules.h"
#include "console/line_editor.h"
#include "platform/simulated/simulated_platform.h"

namespace {

void BM_ParseIntegerField(benchmark::State& state) {
  const char* entries[] = {"42",  "  -7  ", "2.5",   "&HFFFF", "1.5E1", "12345678901234567890E-16",
                           "abc", "99999",  "40000%"};
  for (auto _ : state) {
    for (const char* entry : entries) benchmark::DoNotOptimize(console::parse_integer_field(entry));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(std::size(entries)));
}
BENCHMARK(BM_ParseIntegerField);

// One 255-character entry; `apart` presses each key 10 ms after the one before.
void edit_full_line(benchmark::State& state, bool apart) {
  const std::string line(console::kMaxEntryLength, 'x');
  for (auto _ : state) {
    platform::SimulatedPlatform sim;
    platform::Platform host = sim.platform();
    console::Console console(host);
    std::uint64_t ms = 0;
    for (char c : line) {
      sim.keyboard.press_at(apart ? ms += 10 : 0,
                            platform::KeyPress::character(static_cast<std::uint8_t>(c)));
    }
    sim.keyboard.press_at(ms, platform::KeyPress::character(13));
    console::EntryLine entry;
    benchmark::DoNotOptimize(console::edit_line(console, {}, entry));
  }
}

void BM_EditTypedAhead(benchmark::State& state) { edit_full_line(state, false); }
void BM_EditKeyByKey(benchmark::State& state) { edit_full_line(state, true); }
BENCHMARK(BM_EditTypedAhead);
BENCHMARK(BM_EditKeyByKey);

}  // namespace

BENCHMARK_MAIN();
