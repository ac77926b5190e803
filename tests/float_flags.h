// The floating-point exception flags as a second opinion on a computation: the run-time error
// they stand for, as the program read them when it still tested the flags. Tests compare the
// program's checks of the results with it. WebAssembly has no flags, and gives no opinion.
#pragma once

#include <cfenv>
#include <optional>

#include "lifecycle/ends/program_end.h"

namespace test_support {

inline void clear_float_flags() { std::feclearexcept(FE_ALL_EXCEPT); }

#if defined(FE_INVALID) && defined(FE_OVERFLOW) && defined(FE_DIVBYZERO)
// The five flags every IEEE 754 host has. mingw-w64's FE_ALL_EXCEPT also holds the x86
// denormal-operand flag, which reading a subnormal value raises and which the program leaves
// unreported.
inline constexpr int kIeeeFlags =
    FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW | FE_UNDERFLOW | FE_INEXACT;
#endif

// Whether the C runtime's square root of a negative number raises the invalid flag with its
// NaN: mingw-w64's returns the NaN alone, so the flags give no opinion on that fault there.
#if defined(__MINGW32__)
inline constexpr bool kNegativeSquareRootRaisesInvalid = false;
#else
inline constexpr bool kNegativeSquareRootRaisesInvalid = true;
#endif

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
