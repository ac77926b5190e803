// The process control of a POSIX host.
#pragma once

#include "platform/platform.h"

namespace platform {

// Ctrl+C reaches the program as a key because raw mode turns the terminal's signal keys off
// for the whole run; nothing is left to switch here.
class PosixProcess final : public ProcessControl {
 public:
  void disable_break_check() override {}
  void restore_break_check() override {}
};

}  // namespace platform
