// The console clock's unit: ticks of 65536/1193182 s, about 54.925 ms, and the conversions
// between ticks and the microseconds and milliseconds that hosts' clocks count.
#pragma once

#include <cstdint>

namespace platform {

using Ticks = std::uint64_t;

// 1193182 ticks in 65536 s.
inline constexpr std::uint64_t kTicksPerPeriod = 1193182;
inline constexpr std::uint64_t kMicrosPerPeriod = 65536ULL * 1000000ULL;

// The whole ticks in `micros` microseconds. The products fit in 64 bits for 179 days.
constexpr Ticks ticks_of_micros(std::uint64_t micros) {
  return micros * kTicksPerPeriod / kMicrosPerPeriod;
}

// The first microsecond by which `tick` whole ticks have passed.
constexpr std::uint64_t micros_of_tick(Ticks tick) {
  return (tick * kMicrosPerPeriod + kTicksPerPeriod - 1) / kTicksPerPeriod;
}

// The whole milliseconds in `ticks` ticks.
constexpr std::uint64_t ms_of_ticks(Ticks ticks) {
  return ticks * (kMicrosPerPeriod / 1000) / kTicksPerPeriod;
}

}  // namespace platform
