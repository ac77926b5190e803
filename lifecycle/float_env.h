// The floating-point environment of the run: round to nearest, ties to even, and the faults
// that become run-time errors. The faults are found by testing the exception flags right after
// a value is stored (the hardware traps stay masked), so every owner of a stored value calls
// `check_float_faults` once it has stored.
#pragma once

#include <cfenv>

#include "lifecycle/program_end.h"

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

// Raises run-time error 6 for an invalid operation or an overflow and 11 for a division by
// zero since the flags were last cleared; denormal operands, underflow and inexact results go
// unreported. Header-only, like the other ends of the program.
inline void check_float_faults(Location where) {
  const int raised = std::fetestexcept(FE_INVALID | FE_OVERFLOW | FE_DIVBYZERO);
  if (raised == 0) return;
  std::feclearexcept(FE_ALL_EXCEPT);
  raise_error((raised & FE_DIVBYZERO) && !(raised & (FE_INVALID | FE_OVERFLOW)) ? kDivisionByZero
                                                                                : kOverflow,
              where);
}

}  // namespace lifecycle
