#include "calculator/statistics_accumulator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <random>
#include <vector>

#include "console/number_display.h"
#include "lifecycle/ends/program_end.h"
#include "tests/float_flags.h"
#include "tests/support/console_text.h"

namespace calculator {
namespace {

using console::format_single;

// One calculation as the main flow runs it: reset, the numbers, the spread.
void calculate(StatisticsAccumulator& statistics, std::initializer_list<std::int16_t> numbers) {
  const auto n = static_cast<int>(numbers.size());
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

class StatisticsAccumulatorTest : public ::testing::Test {
 protected:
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

// What one operation of the accumulator ended with: the run-time error of its fault as the
// program raised it from the results, and as the exception flags tell it (where the host has
// them); 0 for none.
struct Verdicts {
  int raised = 0;
  lifecycle::Location where;
  std::optional<int> flags;
};

template <typename Operation>
Verdicts run_checked(Operation operation) {
  test_support::clear_float_flags();
  Verdicts verdicts;
  try {
    operation();
  } catch (const lifecycle::ProgramEnd& end) {
    EXPECT_EQ(end.kind, lifecycle::ProgramEnd::Kind::kError);
    verdicts.raised = end.error_number;
    verdicts.where = end.where;
  }
  verdicts.flags = test_support::flag_fault();
  return verdicts;
}

// The main flow never passes a count of 0; were it to, the division faults would end the
// program with the run-time error the hardware fault stands for, and at the same place as when
// the program read the exception flags.
TEST_F(StatisticsAccumulatorTest, FloatFaultsBecomeRunTimeErrors) {
  struct Case {
    std::int16_t x;
    int count;
    int error_number;
  };
  for (const Case& c :
       {Case{5, 0, lifecycle::kDivisionByZero}, Case{-32768, 0, lifecycle::kDivisionByZero},
        Case{0, 0, lifecycle::kOverflow}, Case{7, 1, 0}, Case{-3, 10, 0}}) {
    SCOPED_TRACE(testing::Message() << c.x << " / " << c.count);
    statistics_.reset();
    const Verdicts verdicts = run_checked([&] { statistics_.add_value(1, c.x, c.count); });
    EXPECT_EQ(verdicts.raised, c.error_number);
    EXPECT_EQ(verdicts.flags.value_or(c.error_number), c.error_number);
    if (c.error_number != 0) {
      EXPECT_EQ(verdicts.where, (lifecycle::Location{0x0F5E, 0x01A4}));
    }
  }
}

// Both ways of finding a fault agree on every number the accumulator can be given, whatever
// the count, and on whole calculations from numbers of every size.
TEST_F(StatisticsAccumulatorTest, ResultsAndFlagsAgreeOnEveryNumber) {
  int disagreements = 0;
  auto compare = [&](const Verdicts& verdicts, const char* operation, int x, int count) {
    if (verdicts.flags && *verdicts.flags != verdicts.raised && ++disagreements <= 5) {
      ADD_FAILURE() << operation << " of " << x << " with count " << count << ": raised "
                    << verdicts.raised << ", the flags say " << *verdicts.flags;
    }
  };
  for (int count = -1; count <= StatisticsAccumulator::kMaxCount; ++count) {
    for (int x = -32768; x <= 32767; ++x) {
      statistics_.reset();
      compare(run_checked([&] { statistics_.add_value(1, static_cast<std::int16_t>(x), count); }),
              "add_value", x, count);
    }
  }
  std::mt19937 random(13);
  std::uniform_int_distribution<int> number(-32768, 32767);
  std::uniform_int_distribution<int> counts(1, StatisticsAccumulator::kMaxCount);
  for (int calculation = 0; calculation < 20000; ++calculation) {
    const int n = counts(random);
    statistics_.reset();
    for (int i = 1; i <= n; ++i) {
      const int x = calculation % 3 == 0 ? (i % 2 == 0 ? 32767 : -32768) : number(random);
      compare(run_checked([&] { statistics_.add_value(i, static_cast<std::int16_t>(x), n); }),
              "add_value", x, n);
    }
    compare(run_checked([&] { statistics_.compute_spread(n); }), "compute_spread", 0, n);
  }
  EXPECT_EQ(disagreements, 0);
}

}  // namespace
}  // namespace calculator
