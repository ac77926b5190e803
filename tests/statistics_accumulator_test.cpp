#include "calculator/statistics_accumulator.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "console/number_display.h"
#include "lifecycle/program_end.h"

namespace calculator {
namespace {

using console::format_single;

// One calculation as the main flow runs it: reset, the numbers, the spread.
void calculate(StatisticsAccumulator& statistics, std::initializer_list<std::int16_t> numbers) {
  const auto n = static_cast<int>(numbers.size());
  std::feclearexcept(FE_ALL_EXCEPT);  // as the run starts: no fault pending
  statistics.reset();
  int i = 0;
  for (std::int16_t x : numbers) statistics.add_value(++i, x, n);
  statistics.compute_spread(n);
}

struct Texts {
  const char* mean;
  const char* variance;
  const char* std_dev;
};

void expect_texts(const StatisticsAccumulator& statistics, const Texts& expected) {
  EXPECT_EQ(format_single(statistics.mean()), expected.mean);
  EXPECT_EQ(format_single(statistics.variance()), expected.variance);
  EXPECT_EQ(format_single(statistics.std_dev()), expected.std_dev);
}

// The run starts with every floating-point exception flag clear; so does each test, whatever
// an earlier test in the same process left raised.
class StatisticsAccumulatorTest : public ::testing::Test {
 protected:
  void SetUp() override { std::feclearexcept(FE_ALL_EXCEPT); }
  void TearDown() override { std::feclearexcept(FE_ALL_EXCEPT); }

  StatisticsAccumulator statistics_;
};

TEST_F(StatisticsAccumulatorTest, CountOfOne) {
  calculate(statistics_, {-32768});
  EXPECT_EQ(statistics_.mean(), -32768.0f);
  EXPECT_EQ(statistics_.variance(), 0.0f);
  EXPECT_EQ(statistics_.std_dev(), 0.0f);
}

TEST_F(StatisticsAccumulatorTest, OneToFour) {
  calculate(statistics_, {1, 2, 3, 4});
  EXPECT_EQ(statistics_.mean(), 2.5f);
  EXPECT_EQ(statistics_.variance(), 1.25f);
  EXPECT_EQ(statistics_.std_dev(), std::sqrt(1.25f));
  expect_texts(statistics_, {" 2.5", " 1.25", " 1.118034"});
}

TEST_F(StatisticsAccumulatorTest, DeviationsFollowTheRoundedMean) {
  calculate(statistics_, {1, 2, 2});
  EXPECT_EQ(statistics_.mean(), 0x1.aaaaaap+0f);  // 5/3 rounded
  EXPECT_EQ(statistics_.deviations()[1], -0x1.555554p-1f);
  EXPECT_EQ(statistics_.deviations()[2], 0x1.555558p-2f);
  EXPECT_EQ(statistics_.deviations()[3], 0x1.555558p-2f);
  // From the exact fraction the variance would be 2/9 rounded, 0x1.c71c72p-3.
  EXPECT_EQ(statistics_.variance(), 0x1.c71c70p-3f);
  EXPECT_EQ(statistics_.std_dev(), 0x1.e2b7dcp-2f);
  expect_texts(statistics_, {" 1.666667", " .2222222", " .4714045"});
}

TEST_F(StatisticsAccumulatorTest, NegativeNumbersEnterLikeAnyOther) {
  calculate(statistics_, {-5, 5});
  expect_texts(statistics_, {" 0", " 25", " 5"});
}

TEST_F(StatisticsAccumulatorTest, LargestMagnitudesStayExact) {
  calculate(statistics_, {32767, 32767, 32767, 32767, 32767, 32767, 32767, 32767, 32767, 32767});
  EXPECT_EQ(statistics_.sum(), 327670.0f);
  expect_texts(statistics_, {" 32767", " 0", " 0"});
  const std::int16_t low = -32768;
  calculate(statistics_, {low, low, low, low, low, low, low, low, low, low});
  EXPECT_EQ(statistics_.sum(), -327680.0f);
  expect_texts(statistics_, {"-32768", " 0", " 0"});
}

TEST_F(StatisticsAccumulatorTest, StaleEntriesOfALongerCalculationAreNeverRead) {
  calculate(statistics_, {100, 200, 300, 400, 500});
  calculate(statistics_, {1, 3});
  EXPECT_EQ(statistics_.mean(), 2.0f);
  EXPECT_EQ(statistics_.variance(), 1.0f);
  EXPECT_EQ(statistics_.std_dev(), 1.0f);
  // What the first calculation left above the count is still there.
  EXPECT_EQ(statistics_.values()[3], 300);
  EXPECT_EQ(statistics_.values()[5], 500);
  EXPECT_EQ(statistics_.deviations()[5], 200.0f);
}

TEST_F(StatisticsAccumulatorTest, HalfwaySquare) {
  calculate(statistics_, {0, 8194});
  EXPECT_EQ(statistics_.deviations()[1], -4097.0f);
  EXPECT_EQ(statistics_.deviations()[2], 4097.0f);
  // 4097^2 = 16785409 lies halfway between two singles; either may be stored.
  EXPECT_TRUE(statistics_.term() == 16785408.0f || statistics_.term() == 16785410.0f)
      << statistics_.term();
  expect_texts(statistics_, {" 4097", " 1.678541E+07", " 4097"});
}

TEST_F(StatisticsAccumulatorTest, ResetClearsTheResults) {
  calculate(statistics_, {7, 9});
  statistics_.reset();
  for (float field :
       {statistics_.sum(), statistics_.mean(), statistics_.term(), statistics_.sum_of_squares(),
        statistics_.variance(), statistics_.std_dev()}) {
    EXPECT_EQ(field, 0.0f);
  }
  EXPECT_EQ(statistics_.values()[2], 9);
}

// The main flow never passes a count of 0; were it to, the division faults would end the
// program with the run-time error the hardware fault stands for.
TEST_F(StatisticsAccumulatorTest, FloatFaultsBecomeRunTimeErrors) {
  struct Case {
    std::int16_t x;
    int error_number;
  };
  for (const Case& c : {Case{5, lifecycle::kDivisionByZero}, Case{0, lifecycle::kOverflow}}) {
    SCOPED_TRACE(testing::Message() << c.x << " / 0");
    std::feclearexcept(FE_ALL_EXCEPT);
    int raised = 0;
    try {
      statistics_.add_value(1, c.x, 0);
    } catch (const lifecycle::ProgramEnd& end) {
      EXPECT_EQ(end.kind, lifecycle::ProgramEnd::Kind::kError);
      raised = end.error_number;
    }
    EXPECT_EQ(raised, c.error_number);
    statistics_.reset();
  }
}

}  // namespace
}  // namespace calculator
