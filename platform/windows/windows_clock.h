// Ticks on Windows: the performance counter, which is monotonic and counts through sleep.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace platform {

class WindowsClock final : public Clock {
 public:
  WindowsClock();
  Ticks now() const override { return ticks_of_micros(micros()); }
  // Microseconds since construction.
  std::uint64_t micros() const;

 private:
  std::uint64_t frequency_ = 1;
  std::uint64_t origin_ = 0;
};

}  // namespace platform
