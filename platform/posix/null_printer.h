// The printer of a host that has none.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace platform {

// The copy of console output goes nowhere.
class NullPrinter final : public Printer {
 public:
  void print(std::uint8_t) override {}
};

}  // namespace platform
