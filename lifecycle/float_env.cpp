/*
 * Saves the host's floating-point environment at construction, so enter may run more than once and
 * leave still restores the original.
 */
#include "lifecycle/float_env.h"

namespace lifecycle {

FloatEnv::FloatEnv() { recorded_ = std::fegetenv(&found_) == 0; }

bool FloatEnv::enter() {
  if (!recorded_ || std::fesetround(FE_TONEAREST) != 0) return false;
  return std::feclearexcept(FE_ALL_EXCEPT) == 0;
}

void FloatEnv::leave() {
  if (recorded_) std::fesetenv(&found_);
}

}  // namespace lifecycle
