// The floating-point environment of the run: round to nearest, ties to even. The faults that
// become run-time errors are read from the results (lifecycle/ends/float_faults.h).
#pragma once

#include <cfenv>

namespace lifecycle {

// The environment of one run: it remembers the environment found at start-up and gives it
// back at the end.
class FloatEnv {
 public:
  FloatEnv();
  // Puts the environment in force: round to nearest and all exception flags clear. Returns
  // false when the host cannot provide it.
  bool enter();
  // Gives back the environment found when this run began.
  void leave();

 private:
  std::fenv_t found_{};
  bool recorded_ = false;
};

}  // namespace lifecycle
