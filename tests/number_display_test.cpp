/*
 * Checks the text that format_single gives for single-precision values and where print_single puts
 * that text on a simulated screen or output stream. Expected texts are either written out by hand
 * or taken from the exact method through expect_exact, so a mistake in one source shows up against
 * the other. The hand-written cases pin down rounding, carries and the choice between plain and
 * exponent form, while the loops cover powers of ten, subnormals and random patterns. The printing
 * tests share a fixture that owns the simulated platform and the TextScreen built on it.
 */
#include "console/number_display.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

#include "platform/simulated/simulated_platform.h"
#include "tests/float_flags.h"
#include "tests/support/console_text.h"
#include "tools/exact_display.h"

namespace console {
namespace {

// Names a value by its exact bits, with no decimal literal to be rounded on the way.
float bits(std::uint32_t pattern) { return std::bit_cast<float>(pattern); }
// One representable step towards minus infinity, so for a negative value this moves away from
// zero.
float below(float value) { return std::nextafter(value, -std::numeric_limits<float>::infinity()); }
float above(float value) { return std::nextafter(value, std::numeric_limits<float>::infinity()); }

// The display text must be the independent exact method's text.
void expect_exact(float value) {
  // The failure message gives the value as a hexadecimal float and as raw bits, either of which
  // reproduces it exactly.
  EXPECT_EQ(format_single(value), exact_display::display_text(value))
      << "value " << std::hexfloat << value << " bits " << std::hex
      << std::bit_cast<std::uint32_t>(value);
}

// The first character is a minus sign or a space, and negative zero counts as unsigned. At most
// seven significant digits are shown, trailing zeros are dropped, and so is a zero before the
// point.
TEST(FormatSingleTest, Table) {
  EXPECT_EQ(format_single(0.0f), " 0");
  EXPECT_EQ(format_single(-0.0f), " 0");
  EXPECT_EQ(format_single(1.0f), " 1");
  EXPECT_EQ(format_single(-1.0f), "-1");
  EXPECT_EQ(format_single(5.5f), " 5.5");
  EXPECT_EQ(format_single(10.0f / 3.0f), " 3.333333");
  EXPECT_EQ(format_single(2.0f / 3.0f), " .6666667");
  EXPECT_EQ(format_single(1234567.0f), " 1234567");
  EXPECT_EQ(format_single(12345678.0f), " 1.234568E+07");
  EXPECT_EQ(format_single(0.1f), " .1");
  EXPECT_EQ(format_single(0.01f), " .01");
  EXPECT_EQ(format_single(0.001f), " .001");
  EXPECT_EQ(format_single(0.0001f), " .0001");
  EXPECT_EQ(format_single(-2.5f), "-2.5");
  EXPECT_EQ(format_single(-0.5f), "-.5");
  EXPECT_EQ(format_single(1e20f), " 1E+20");
  EXPECT_EQ(format_single(100000.0f), " 100000");
  EXPECT_EQ(format_single(1e-7f), " .0000001");
  EXPECT_EQ(format_single(2.5e-5f), " .000025");
  // Plain form would need eight places after the point here, one more than it may use, so the
  // exponent form is taken; 1e-7 above needs just seven.
  EXPECT_EQ(format_single(1.5e-7f), " 1.5E-07");
  EXPECT_EQ(format_single(10000000.0f), " 1E+07");
  EXPECT_EQ(format_single(9999999.0f), " 9999999");
  EXPECT_EQ(format_single(1234567.5f), " 1234568");
  // This value is stored exactly, and rounding ties to even would give 1234568. The case above
  // cannot tell the two rules apart, since both take 1234567.5 to 1234568.
  EXPECT_EQ(format_single(1234568.5f), " 1234569");
  EXPECT_EQ(format_single(-1234568.5f), "-1234569");
  EXPECT_EQ(format_single(12345675.0f), " 1.234568E+07");
  EXPECT_EQ(format_single(16000000.0f), " 1.6E+07");
  EXPECT_EQ(format_single(0.1234567f), " .1234567");
  EXPECT_EQ(format_single(0.01234567f), " 1.234567E-02");
  EXPECT_EQ(format_single(123.456f), " 123.456");
  EXPECT_EQ(format_single(1234500.0f), " 1234500");
  EXPECT_EQ(format_single(32767.0f / 3.0f), " 10922.33");
  EXPECT_EQ(format_single(std::sqrt(1.25f)), " 1.118034");
  EXPECT_EQ(format_single(std::numeric_limits<float>::denorm_min()), " 1.401298E-45");
  EXPECT_EQ(format_single(std::numeric_limits<float>::max()), " 3.402823E+38");
}

// The halves are sums of powers of two, so a single holds them exactly and the eighth digit is a 5
// with nothing behind it.
TEST(FormatSingleTest, ExactHalvesAtTheSeventhDigitRoundUp) {
  EXPECT_EQ(format_single(12345.625f), " 12345.63");  // ties to even would keep the 2
  EXPECT_EQ(format_single(-12345.625f), "-12345.63");
  EXPECT_EQ(format_single(617283.75f), " 617283.8");
  EXPECT_EQ(format_single(1999999.5f), " 2000000");  // the carry runs through every digit
  EXPECT_EQ(format_single(8388607.5f), " 8388608");
  // Just either side of a half.
  EXPECT_EQ(format_single(below(1234568.5f)), " 1234568");
  // Singles near 1234568.5 are 0.125 apart, so the neighbours are 1234568.375 and 1234568.625.
  // Near 12345675 the step is 1, and the value below is 12345674.
  EXPECT_EQ(format_single(above(1234568.5f)), " 1234569");
  EXPECT_EQ(format_single(below(12345675.0f)), " 1.234567E+07");
  EXPECT_EQ(format_single(below(12345.625f)), " 12345.62");
  for (float half : {1234567.5f, 1234568.5f, 12345675.0f, 12345.625f, 617283.75f, 1999999.5f}) {
    expect_exact(half);
    expect_exact(below(half));
    expect_exact(above(half));
  }
}

TEST(FormatSingleTest, CarryOutOfTheFirstDigit) {
  EXPECT_EQ(format_single(1e-8f), " 1E-08");  // 9.99999994E-09 exactly
  // The stored value is about 0.00999999978, so its seven nines and the digit after them carry
  // into a new first digit, and the exponent must go up by one with it.
  EXPECT_EQ(format_single(0.01f), " .01");
  EXPECT_EQ(format_single(bits(0x3F7FFFFF)), " .9999999");  // .99999994: no carry
  // The pattern is 9999999 itself, one step below 10000000: all nines, but with no fraction to
  // round up.
  EXPECT_EQ(format_single(bits(0x4B18967F)), " 9999999");
}

TEST(FormatSingleTest, FormThresholds) {
  EXPECT_EQ(format_single(9999999.0f), " 9999999");
  EXPECT_EQ(format_single(above(9999999.0f)), " 1E+07");
  EXPECT_EQ(format_single(-10000000.0f), "-1E+07");
  EXPECT_EQ(format_single(1e-7f), " .0000001");
  // One step below 1e-7 is about 9.9999994E-08, which rounds to seven nines without a carry and so
  // needs the exponent form.
  EXPECT_EQ(format_single(below(1e-7f)), " 9.999999E-08");
  EXPECT_EQ(format_single(above(1e-7f)), " .0000001");
  EXPECT_EQ(format_single(1.2e-7f), " 1.2E-07");
  EXPECT_EQ(format_single(-0.0000005f), "-.0000005");
  EXPECT_EQ(format_single(0.1234567f), " .1234567");
  EXPECT_EQ(format_single(0.01234567f), " 1.234567E-02");
  EXPECT_EQ(format_single(0.0123456f), " .0123456");
  EXPECT_EQ(format_single(99999.99f), " 99999.99");
  EXPECT_EQ(format_single(1e10f), " 1E+10");
  EXPECT_EQ(format_single(-1e-10f), "-1E-10");
  EXPECT_EQ(format_single(-1.234567e-12f), "-1.234567E-12");  // the longest text: 13 characters
}

TEST(FormatSingleTest, EveryPowerOfTenAndItsNeighbours) {
  for (int e = -45; e <= 38; ++e) {
    // Parsing the decimal text gives the nearest single for each power; repeated multiplication by
    // ten would add rounding errors.
    const float power = std::strtof(("1e" + std::to_string(e)).c_str(), nullptr);
    SCOPED_TRACE(testing::Message() << "1e" << e);
    // Powers below 1E-37 are subnormal and have fewer significant bits, so they need not round
    // back to a 1: 1E-40 shows as 9.999946E-41. They are still held against the exact method
    // below.
    if (e >= -37 && e != 28) {
      // The nearest normal single rounds back to the power at seven digits.
      std::string expected;
      if (e >= 0 && e <= 6) {
        expected = " 1" + std::string(static_cast<std::size_t>(e), '0');
      } else if (e < 0 && e >= -7) {
        // For e = -3 this gives two zeros and then the 1: " .001".
        expected = " ." + std::string(static_cast<std::size_t>(-e - 1), '0') + "1";
      } else {
        // The exponent has a sign and at least two digits, as in " 1E-08" and " 1E+20".
        expected = std::string(" 1E") + (e < 0 ? "-" : "+") + (std::abs(e) < 10 ? "0" : "") +
                   std::to_string(std::abs(e));
      }
      EXPECT_EQ(format_single(power), expected);
      // The minus sign takes the place of the leading space, which substr(1) removes.
      EXPECT_EQ(format_single(-power), "-" + expected.substr(1));
    }
    // At e = -45 the power is the smallest subnormal, so the value below it is zero.
    for (float value : {power, below(power), above(power), -power}) expect_exact(value);
  }
  // The one exception: the nearest single to 1E+28 is 9999999455752309870428160.
  EXPECT_EQ(format_single(1e28f), " 9.999999E+27");
}

TEST(FormatSingleTest, Subnormals) {
  EXPECT_EQ(format_single(bits(0x00000003)), " 4.203895E-45");
  EXPECT_EQ(format_single(bits(0x00000200)), " 7.174648E-43");
  EXPECT_EQ(format_single(bits(0x007FFFFF)), " 1.175494E-38");  // the largest subnormal
  EXPECT_EQ(format_single(bits(0x00800000)), " 1.175494E-38");  // the smallest normal
  EXPECT_EQ(format_single(1e-40f), " 9.999946E-41");
  EXPECT_EQ(format_single(-std::numeric_limits<float>::denorm_min()), "-1.401298E-45");
  // Takes about 8400 patterns across the whole subnormal range. The step is odd, so the low bits
  // vary from one sample to the next.
  for (std::uint32_t pattern = 1; pattern < 0x00800000; pattern += 997) {
    expect_exact(bits(pattern));
    expect_exact(bits(pattern | 0x80000000));
  }
}

TEST(FormatSingleTest, RandomBitPatternsAgreeWithTheExactExpansion) {
  // The fixed seed gives the same patterns on every run, so a failure can be repeated.
  std::mt19937 random(20240229);
  int checked = 0;
  while (checked < 300'000) {
    const auto pattern = static_cast<std::uint32_t>(random());
    // Sorted out by the exponent bits: comparing a signalling NaN would raise a flag.
    if ((pattern & 0x7F800000u) == 0x7F800000u) continue;
    const float value = bits(pattern);
    expect_exact(value);
    ++checked;
    if (HasFailure()) break;  // one report is enough to go on
  }
}

TEST(FormatSingleTest, NeitherReadsNorTouchesTheFloatingPointEnvironment) {
  // The samples are computed before the flags are cleared, so the inexact division 10 / 3 does not
  // count against format_single.
  const float samples[] = {1234568.5f, 0.0001f, 3.4e38f, 1e-45f, 10.0f / 3.0f, -1e-10f, 1e28f};
  std::feclearexcept(FE_ALL_EXCEPT);
  for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
    ASSERT_EQ(std::fesetround(mode), 0);
    for (float value : samples) {
      // Only this call runs under the changed rounding mode. The mode goes back to nearest before
      // the comparisons and is set again for the next sample.
      const std::string text = format_single(value);
      std::fesetround(FE_TONEAREST);
      expect_exact(value);
      EXPECT_EQ(text, format_single(value)) << "rounding mode " << mode;
      std::fesetround(mode);
    }
  }
  std::fesetround(FE_TONEAREST);
  // The flags are sticky and were cleared once before the loops, so this covers every call made in
  // them, the exact method's included.
  EXPECT_EQ(std::fetestexcept(test_support::kIeeeFlags), 0);
}

TEST(FormatSingleTest, ValuesThatAreNeverStored) {
  EXPECT_EQ(format_single(std::numeric_limits<float>::infinity()), " INF");
  EXPECT_EQ(format_single(-std::numeric_limits<float>::infinity()), "-INF");
  EXPECT_EQ(format_single(std::numeric_limits<float>::quiet_NaN()), " NAN");
}

class PrintSingleTest : public ::testing::Test {
 protected:
  explicit PrintSingleTest(ConsoleFlags flags = {})
      : screen_(sim_.screen, sim_.streams, sim_.printer, flags) {}

  ScreenPosition at() const { return screen_.cursor_position(); }

  // screen_ is constructed from parts of sim_, and members are constructed in the order of their
  // declaration, so sim_ must stay first.
  platform::SimulatedPlatform sim_;
  TextScreen screen_;
};

// The item is the number's text and one trailing space, followed by a line end. The label takes 7
// columns and the item 5; the thirteenth character is untouched screen.
TEST_F(PrintSingleTest, AfterItsLabel) {
  screen_.print_text("mean = ", false);
  print_single(screen_, 5.5f);
  EXPECT_EQ(sim_.screen.row(1).substr(0, 13), "mean =  5.5  ");
  EXPECT_EQ(at(), (ScreenPosition{2, 1}));
}

// An item is never split: when it does not fit in the rest of the 80 columns, it moves whole to
// the next row.
TEST_F(PrintSingleTest, FitRule) {
  struct Case {
    int column;
    int item_row;  // the item's row, from row 5
    int item_column;
  };
  const Case cases[] = {
      {76, 5, 76},  // (76 - 1) + 5 = 80 fits
      {77, 6, 1},   // does not fit: a line end first
      {81, 6, 1},   // a pending wrap takes one line end only
      {1, 5, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "from column " << c.column);
    screen_.clear_screen();
    screen_.set_cursor(5, c.column);
    print_single(screen_, -2.5f);
    // Columns count from 1 but the row's string from 0, hence the - 1.
    EXPECT_EQ(sim_.screen.row(c.item_row).substr(static_cast<std::size_t>(c.item_column - 1), 5),
              "-2.5 ");
    EXPECT_EQ(sim_.screen.trimmed_row(c.item_row + 1), "");
    EXPECT_EQ(at(), (ScreenPosition{c.item_row + 1, 1}));
  }
}

// The label's 21 characters, the longest number's 13 and the trailing space make 35, well within a
// row.
TEST_F(PrintSingleTest, TheLongestResultLineNeverBreaks) {
  screen_.print_text("standard deviatoin = ", false);
  print_single(screen_, -1.234567e-12f);
  EXPECT_EQ(sim_.screen.row(1).substr(0, 36), "standard deviatoin = -1.234567E-12  ");
  EXPECT_EQ(at(), (ScreenPosition{2, 1}));
}

class PrintSingleStreamTest : public PrintSingleTest {
 protected:
  // With these flags the output goes to the simulated streams, where the test reads it back.
  PrintSingleStreamTest() : PrintSingleTest(ConsoleFlags{true, false}) {}
};

// Each item keeps its trailing space and ends in CR LF.
TEST_F(PrintSingleStreamTest, WritesTheItemAndALineEnd) {
  screen_.print_text("variation = ", false);
  print_single(screen_, 1.25f);
  print_single(screen_, 0.0f);
  EXPECT_EQ(sim_.streams.output(), "variation =  1.25 \r\n 0 \r\n");
}

}  // namespace
}  // namespace console
