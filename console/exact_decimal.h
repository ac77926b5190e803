// A decimal number's value in double precision, rounded once, exactly: the significant digits
// and their power of ten worked out in whole numbers, without the C library's conversion or any
// wider floating-point type.
#pragma once

#include <cstdint>

namespace console {

// digits * 10^power rounded to the nearest double, a tie to the even one, subnormal results
// included; positive infinity when that rounding leaves the double range. Touches no
// floating-point state: no operation that could round or raise a flag.
double decimal_to_double(std::uint64_t digits, std::int64_t power);

}  // namespace console
