// The numbers of one calculation and their mean, population variance and standard deviation,
// in single precision with every field rounded each time it is stored, in the order below.
#pragma once

#include <array>
#include <cstdint>

namespace calculator {

class StatisticsAccumulator {
 public:
  static constexpr int kMaxCount = 10;
  // Index 0 of both arrays is never used: entry i belongs to the i-th number.
  using Values = std::array<std::int16_t, kMaxCount + 1>;
  using Deviations = std::array<float, kMaxCount + 1>;

  // Clears the scalar results; the arrays keep what an earlier calculation left.
  void reset();
  // Stores x as the i-th of n numbers (1 <= i <= n <= 10), adds it to the sum and recomputes
  // the mean, always over the full count n.
  void add_value(int i, std::int16_t x, int n);
  // For each of the n numbers in turn: its deviation from the mean, the squared deviation
  // added to the sum of squares, and the variance and standard deviation recomputed.
  void compute_spread(int n);

  float mean() const { return mean_; }
  float variance() const { return variance_; }
  float std_dev() const { return std_dev_; }

  const Values& values() const { return values_; }
  const Deviations& deviations() const { return deviations_; }
  float sum() const { return sum_; }
  float term() const { return term_; }
  float sum_of_squares() const { return sum_of_squares_; }

 private:
  Values values_{};
  Deviations deviations_{};
  float sum_ = 0;
  float mean_ = 0;
  float term_ = 0;
  float sum_of_squares_ = 0;
  float variance_ = 0;
  float std_dev_ = 0;
};

}  // namespace calculator
