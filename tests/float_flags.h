// The floating-point exception flags as a second opinion on a computation: the run-time error
// they stand for, as the program read them when it still tested the flags. Tests compare the
// program's checks of the results with it. WebAssembly has no flags, and gives no opinion.
#pragma once

#include <cfenv>
#include <optional>

#include "lifecycle/program_end.h"

namespace test_support {

inline void clear_float_flags() { std::feclearexcept(FE_ALL_EXCEPT); }

// 6 for an invalid operation or an overflow, 11 for a division by zero alone, 0 for none,
// raised since the flags were last cleared; clears them.
inline std::optional<int> flag_fault() {
#if defined(FE_INVALID) && defined(FE_OVERFLOW) && defined(FE_DIVBYZERO)
  const int raised = std::fetestexcept(FE_INVALID | FE_OVERFLOW | FE_DIVBYZERO);
  std::feclearexcept(FE_ALL_EXCEPT);
  if (raised == 0) return 0;
  return (raised & FE_DIVBYZERO) && !(raised & (FE_INVALID | FE_OVERFLOW))
             ? lifecycle::kDivisionByZero
             : lifecycle::kOverflow;
#else
  return std::nullopt;
#endif
}

}  // namespace test_support
