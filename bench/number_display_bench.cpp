// Nanoseconds per display text, beside the standard library's seven-digit conversion of the
// same values in the same run.
#include <benchmark/benchmark.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "console/number_display.h"

namespace {

// Random finite bit patterns, so every binary exponent is as likely as any other.
const std::vector<float>& values() {
  static const std::vector<float> values = [] {
    std::mt19937 random(12345);
    std::vector<float> v;
    while (v.size() < 4096) {
      const float value = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
      if (std::isfinite(value)) v.push_back(value);
    }
    return v;
  }();
  return values;
}

void BM_format_single(benchmark::State& state) {
  const std::vector<float>& v = values();
  std::size_t i = 0;
  for (auto _ : state) {
    console::DisplayText text;
    benchmark::DoNotOptimize(console::format_single(v[i], text).data());
    i = (i + 1) % v.size();
  }
}
BENCHMARK(BM_format_single);

void BM_to_chars_general_7(benchmark::State& state) {
  const std::vector<float>& v = values();
  std::size_t i = 0;
  char buffer[32];
  for (auto _ : state) {
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, v[i], std::chars_format::general, 7);
    benchmark::DoNotOptimize(result.ptr);
    benchmark::ClobberMemory();
    i = (i + 1) % v.size();
  }
}
BENCHMARK(BM_to_chars_general_7);

}  // namespace

BENCHMARK_MAIN();
