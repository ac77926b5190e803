#include "lifecycle/float_env.h"

namespace lifecycle {
namespace {

std::fenv_t saved_env;
bool saved = false;

}  // namespace

bool enter_float_env() {
  if (!saved) {
    if (std::fegetenv(&saved_env) != 0) return false;
    saved = true;
  }
  if (std::fesetround(FE_TONEAREST) != 0) return false;
  return std::feclearexcept(FE_ALL_EXCEPT) == 0;
}

void leave_float_env() {
  if (saved) std::fesetenv(&saved_env);
}

}  // namespace lifecycle
