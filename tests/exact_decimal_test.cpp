#include "console/exact_decimal.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>

namespace console {
namespace {

// The expected values are the compiler's own reading of the same decimal literals, which
// rounds correctly; compared bit for bit.
struct Case {
  std::uint64_t digits;
  std::int64_t power;
  double expected;
};

constexpr double kInfinity = std::numeric_limits<double>::infinity();

void expect_values(std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    const double got = decimal_to_double(c.digits, c.power);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(c.expected))
        << c.digits << "e" << c.power << ": got " << got << ", expected " << c.expected;
  }
}

TEST(ExactDecimalTest, ExactValuesAndOrdinaryFractions) {
  expect_values({
      {0, 0, 0.0},
      {0, 400, 0.0},
      {0, -400, 0.0},
      {1, 0, 1.0},
      {5, -1, 0.5},
      {25, -1, 2.5},
      {32767, 0, 32767.0},
      {327675, -1, 32767.5},
      {123, -2, 1.23},
      {1, -1, 0.1},
      {3, -1, 0.3},
      {7, -3, 0.007},
      {314159265358979324, -17, 3.14159265358979324},
      {123456789012345678, 0, 123456789012345678.0},
      {1, 22, 1e22},
      {1, 23, 1e23},
      {9007199254740992, 0, 9007199254740992.0},
      {18446744073709551615ULL, 0, 18446744073709551615.0},
      {18446744073709551615ULL, -19, 1.8446744073709551615},
  });
}

TEST(ExactDecimalTest, TiesGoToTheEvenNeighbour) {
  expect_values({
      // 2^53 + 1 and 2^53 + 3: halfway between neighbours 2 apart.
      {9007199254740993, 0, 9007199254740992.0},
      {9007199254740995, 0, 9007199254740996.0},
      {900719925474099300, -2, 9007199254740992.0},
      {900719925474099301, -2, 9007199254740994.0},  // just past the tie
      {900719925474099299, -2, 9007199254740992.0},  // just short of it
      {90071992547409930, -1, 9007199254740992.0},
      // 2^52 + 1/2, halfway between neighbours 1 apart.
      {45035996273704965, -1, 4503599627370496.5},
      // (2^54 + 2) and (2^54 + 6), halfway between neighbours 4 apart.
      {18014398509481986, 0, 18014398509481984.0},
      {18014398509481990, 0, 18014398509481992.0},
      // 2^56 + 8, halfway: the even neighbour is below.
      {72057594037927944, 0, 72057594037927936.0},
      {72057594037927945, 0, 72057594037927952.0},
      // The tie above 1, 1 + 2^-53 = 1.00000000000000011102230246251565404236316680908203125:
      // 18 digits fall short of it and past it.
      {100000000000000011, -17, 1.00000000000000011},
      {100000000000000012, -17, 1.00000000000000012},
  });
}

TEST(ExactDecimalTest, LongDigitStringsAndFarPowers) {
  expect_values({
      {999999999999999999, 0, 999999999999999999.0},
      {999999999999999999, -18, 0.999999999999999999},
      {999999999999999999, 290, 999999999999999999e290},
      {999999999999999999, -341, 999999999999999999e-341},
      {123456789012345678, 200, 123456789012345678e200},
      {123456789012345678, -250, 123456789012345678e-250},
      {576460752303423487, -37, 576460752303423487e-37},
      {1, 308, 1e308},
      {1, -308, 1e-308},
      {17, -1, 1.7},
      {1, 100000, kInfinity},
      {999999999999999999, -100000, 0.0},
  });
}

TEST(ExactDecimalTest, TheEdgesOfTheDoubleRange) {
  expect_values({
      // The largest double, 1.7976931348623157081e308; halfway to 2^1024 is
      // 1.79769313486231580793e308.
      {17976931348623157, 292, 1.7976931348623157e308},
      {17976931348623158, 292, 1.7976931348623158e308},
      {179769313486231580, 291, 1.79769313486231580e308},
      {179769313486231581, 291, kInfinity},
      {17976931348623159, 292, kInfinity},
      {2, 308, kInfinity},
      {1, 309, kInfinity},
      {999999999999999999, 308, kInfinity},
      // The smallest normal, 2.2250738585072014e-308, and the subnormals below it.
      {22250738585072014, -324, 2.2250738585072014e-308},
      {22250738585072011, -324, 2.2250738585072011e-308},
      {22250738585072012, -324, 2.2250738585072012e-308},
      {22250738585072009, -324, 2.2250738585072009e-308},
      {1, -310, 1e-310},
      {123456789, -320, 123456789e-320},
      // The smallest subnormal, 4.9406564584124654e-324, and half of it, 2.4703282292062327e-324
      // and a little more: rounded down to zero, and up to it.
      {49406564584124654, -340, 4.9406564584124654e-324},
      {24703282292062327, -340, 0.0},
      {24703282292062328, -340, 4.9406564584124654e-324},
      {3, -324, 4.9406564584124654e-324},
      {2, -324, 0.0},
      {74109846876186981, -340, 7.4109846876186981e-324},  // 1.5 of the smallest: up to 2
      {1, -324, 0.0},
      {1, -400, 0.0},
      {18446744073709551615ULL, -343, 0.0},
      {18446744073709551615ULL, -342, 18446744073709551615e-342},
  });
}

}  // namespace
}  // namespace console
