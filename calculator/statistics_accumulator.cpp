#include "calculator/statistics_accumulator.h"

#include <cassert>
#include <cmath>

#include "lifecycle/ends/float_faults.h"

namespace calculator {
namespace {

// Where a floating-point fault of the statistics is reported. None can happen with the counts
// and numbers the main flow passes; the checks keep it that way if that ever changes.
constexpr lifecycle::Location kAddValueFault{0x0F5E, 0x01A4};
constexpr lifecycle::Location kSpreadFault{0x0F5E, 0x0262};

}  // namespace

void StatisticsAccumulator::reset() {
  sum_ = 0;
  mean_ = 0;
  term_ = 0;
  sum_of_squares_ = 0;
  variance_ = 0;
  std_dev_ = 0;
}

// Each single-precision operation below is correctly rounded, which gives the same bits as
// working in extended precision and rounding once on the store; the project builds without
// contraction into fused multiply-adds, so no two of them merge.
void StatisticsAccumulator::add_value(int i, std::int16_t x, int n) {
  assert(i >= 1 && i <= kMaxCount);
  values_[static_cast<std::size_t>(i)] = x;
  sum_ = sum_ + static_cast<float>(x);  // an integer below 2^24: exact
  const auto count = static_cast<float>(n);
  mean_ = sum_ / count;
  lifecycle::check_float_fault(lifecycle::quotient_fault(sum_, count, mean_), kAddValueFault);
}

void StatisticsAccumulator::compute_spread(int n) {
  assert(n <= kMaxCount);
  const auto count = static_cast<float>(n);
  for (int j = 1; j <= n; ++j) {
    float& deviation = deviations_[static_cast<std::size_t>(j)];
    deviation = static_cast<float>(values_[static_cast<std::size_t>(j)]) - mean_;
    // The correctly rounded square. A power computed through logarithms may land on the other
    // neighbour when the exact square lies halfway between two singles; the display text is
    // the same either way.
    term_ = deviation * deviation;
    sum_of_squares_ = sum_of_squares_ + term_;
    variance_ = sum_of_squares_ / count;
    std_dev_ = std::sqrt(variance_);
  }
  // The loop divides by a count of at least 1, and every step carries a fault on to the last.
  lifecycle::check_float_fault(lifecycle::result_fault(std_dev_), kSpreadFault);
}

}  // namespace calculator
