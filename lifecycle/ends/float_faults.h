// The floating-point faults that become run-time errors, below every layer that computes.
//
// Faults are read from the results, not from the exception flags: WebAssembly has no flags,
// and reading them on x86 stalls the pipeline. From finite operands an overflow leaves an
// infinity and an invalid operation a NaN, and each later step of this program's arithmetic
// (sums, differences, squares, quotients by a count, square roots) carries either on to its
// last result. So the owner of a computation checks its last result once, after the whole
// operation. Its operands are finite: the program ends at the first fault, and a reset
// starts from zeros. Underflow and inexact results leave finite values and go unreported.
#pragma once

#include <cmath>

#include "lifecycle/ends/program_end.h"

namespace lifecycle {

// The run-time error a result stands for, 0 for none: 6 for an overflow or an invalid
// operation on the way to it.
inline int result_fault(float result) { return std::isfinite(result) ? 0 : kOverflow; }

// The same for a result whose last step was a division: the infinity of a finite, non-zero
// dividend over a zero divisor is a division by zero, 11. Zero by zero is invalid, 6, and so
// is an infinite dividend over zero, whose overflow came first.
inline int quotient_fault(float dividend, float divisor, float quotient) {
  if (std::isfinite(quotient)) return 0;
  const bool by_zero = divisor == 0 && dividend != 0 && std::isfinite(dividend);
  return by_zero && std::isinf(quotient) ? kDivisionByZero : kOverflow;
}

// Ends the program with the fault's run-time error, if there is one. Header-only, like the
// other ends of the program.
inline void check_float_fault(int error, Location where) {
  if (error != 0) [[unlikely]]
    raise_error(error, where);
}

}  // namespace lifecycle
