#include "console/exact_decimal.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstring>
#include <limits>

namespace console {
namespace {

// Any number of digits times 10^309 or more is beyond the largest double (about 1.8e308).
constexpr std::int64_t kLargestPower = 308;
// Below 10^-343 even 2^64 digits stay under half the smallest subnormal, 2^-1075 (about
// 2.5e-324), and round to zero.
constexpr std::int64_t kSmallestPower = -343;

// The largest whole numbers worked on: the digits (64 bits) times 5^308 (716 bits) and 5^343
// (797 bits) aligned with the digits and doubled once, under 800 bits.
constexpr std::size_t kLimbs = 26;

// A whole number of up to kLimbs 32-bit limbs, least significant first.
class Natural {
 public:
  explicit Natural(std::uint64_t value) {
    limbs_[0] = static_cast<std::uint32_t>(value);
    limbs_[1] = static_cast<std::uint32_t>(value >> 32);
    size_ = limbs_[1] != 0 ? 2 : (limbs_[0] != 0 ? 1 : 0);
  }

  void multiply(std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < size_; ++i) {
      const std::uint64_t product = std::uint64_t{limbs_[i]} * factor + carry;
      limbs_[i] = static_cast<std::uint32_t>(product);
      carry = product >> 32;
    }
    if (carry != 0) push(static_cast<std::uint32_t>(carry));
  }

  // Times 5^count, thirteen fives (the most a limb holds) at a time.
  void multiply_by_power_of_five(std::int64_t count) {
    constexpr std::uint32_t kFiveToThe13 = 1220703125;
    for (; count >= 13; count -= 13) multiply(kFiveToThe13);
    std::uint32_t rest = 1;
    for (; count > 0; --count) rest *= 5;
    multiply(rest);
  }

  void shift_left(std::size_t bits) {
    const std::size_t whole = bits / 32;
    const std::size_t part = bits % 32;
    if (part != 0) {
      std::uint32_t carry = 0;
      for (std::size_t i = 0; i < size_; ++i) {
        const std::uint32_t limb = limbs_[i];
        limbs_[i] = (limb << part) | carry;
        carry = limb >> (32 - part);
      }
      if (carry != 0) push(carry);
    }
    if (whole != 0 && size_ != 0) {
      assert(size_ + whole <= kLimbs);
      for (std::size_t i = size_; i-- > 0;) limbs_[i + whole] = limbs_[i];
      for (std::size_t i = 0; i < whole; ++i) limbs_[i] = 0;
      size_ += whole;
    }
  }

  void subtract(const Natural& other) {  // other <= *this
    std::uint32_t borrow = 0;
    for (std::size_t i = 0; i < size_; ++i) {
      const std::uint64_t taken = std::uint64_t{i < other.size_ ? other.limbs_[i] : 0U} + borrow;
      borrow = taken > limbs_[i] ? 1 : 0;
      limbs_[i] = static_cast<std::uint32_t>(limbs_[i] - taken);
    }
    while (size_ != 0 && limbs_[size_ - 1] == 0) --size_;
  }

  bool at_least(const Natural& other) const {
    if (size_ != other.size_) return size_ > other.size_;
    for (std::size_t i = size_; i-- > 0;) {
      if (limbs_[i] != other.limbs_[i]) return limbs_[i] > other.limbs_[i];
    }
    return true;
  }

  bool is_zero() const { return size_ == 0; }

  std::size_t bit_length() const {
    return size_ == 0 ? 0 : 32 * (size_ - 1) + std::bit_width(limbs_[size_ - 1]);
  }

  // The number's leading `count` bits (all of it when it is no longer), and whether any bit
  // below them is set.
  std::uint64_t leading_bits(std::size_t count, bool& rest_set) const {
    const std::size_t length = bit_length();
    const std::size_t below = length > count ? length - count : 0;
    std::uint64_t bits = 0;
    for (std::size_t i = length; i-- > below;) bits = (bits << 1) | bit(i);
    rest_set = false;
    for (std::size_t i = 0; i < below && !rest_set; ++i) rest_set = bit(i) != 0;
    return bits;
  }

 private:
  std::uint32_t bit(std::size_t index) const { return (limbs_[index / 32] >> (index % 32)) & 1U; }

  void push(std::uint32_t limb) {
    assert(size_ < kLimbs);
    limbs_[size_++] = limb;
  }

  std::array<std::uint32_t, kLimbs> limbs_{};
  std::size_t size_ = 0;
};

// A positive value known as (significand + fraction) * 2^exponent, where the fraction is
// below 1 and is not zero exactly when `inexact`. An inexact significand has at least 55 bits,
// so that the rounding below sees its half and the rest.
struct Scaled {
  std::uint64_t significand = 0;
  std::int64_t exponent = 0;
  bool inexact = false;
};

constexpr std::size_t kKeptBits = 62;

double infinity() { return std::numeric_limits<double>::infinity(); }

// The bits of a double, through memcpy rather than std::bit_cast, which not every standard
// library the program is built with has.
double from_bits(std::uint64_t bits) {
  double value = 0.0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// The value rounded to the double grid: 53 bits from the leading one, none finer than 2^-1074.
double to_nearest(const Scaled& value) {
  const std::int64_t top =
      static_cast<std::int64_t>(std::bit_width(value.significand)) - 1 + value.exponent;
  if (top > 1023) return infinity();
  const std::int64_t last = std::max<std::int64_t>(top - 52, -1074);  // the last kept bit
  const std::int64_t dropped = last - value.exponent;
  std::uint64_t kept = 0;
  if (dropped <= 0) {
    assert(!value.inexact);
    kept = value.significand << -dropped;
  } else if (dropped < 64) {
    kept = value.significand >> dropped;
    const std::uint64_t rest = value.significand & ((std::uint64_t{1} << dropped) - 1);
    const std::uint64_t half = std::uint64_t{1} << (dropped - 1);
    if (rest > half || (rest == half && (value.inexact || (kept & 1) != 0))) ++kept;
  }  // else below half of 2^last: zero
  // kept * 2^last, kept at most 2^53. As the bits of a double, the biased exponent above the
  // leading bit's place: a leading bit moved up by the rounding carries into the exponent, up
  // to infinity's pattern (0x7FF0000000000000) and no further; below 2^-1022 the same sum is
  // the subnormal pattern.
  return from_bits((static_cast<std::uint64_t>(last + 1074) << 52) + kept);
}

}  // namespace

double decimal_to_double(std::uint64_t digits, std::int64_t power) {
  if (digits == 0 || power < kSmallestPower) return 0.0;
  if (power > kLargestPower) return infinity();
  Natural number(digits);
  Scaled value;
  if (power >= 0) {
    // digits * 5^power * 2^power, of which the leading bits are kept.
    number.multiply_by_power_of_five(power);
    const std::size_t length = number.bit_length();
    value.significand = number.leading_bits(kKeptBits, value.inexact);
    value.exponent = power + static_cast<std::int64_t>(length > kKeptBits ? length - kKeptBits : 0);
    return to_nearest(value);
  }
  // digits / 5^-power * 2^power: a long division, one bit of the quotient at a time, of the
  // two numbers shifted to the same length, so that their quotient is between 1/2 and 2.
  Natural divisor(1);
  divisor.multiply_by_power_of_five(-power);
  const std::size_t digits_length = number.bit_length();
  const std::size_t divisor_length = divisor.bit_length();
  if (divisor_length > digits_length) {
    number.shift_left(divisor_length - digits_length);
  } else {
    divisor.shift_left(digits_length - divisor_length);
  }
  std::uint64_t quotient = 0;
  for (std::size_t i = 0; i < kKeptBits; ++i) {
    quotient <<= 1;
    if (number.at_least(divisor)) {
      number.subtract(divisor);
      quotient |= 1;
    }
    number.shift_left(1);
  }
  // quotient = floor(ratio * 2^(kKeptBits - 1)), at least 2^(kKeptBits - 2).
  value.significand = quotient;
  value.exponent = power + static_cast<std::int64_t>(digits_length) -
                   static_cast<std::int64_t>(divisor_length) -
                   static_cast<std::int64_t>(kKeptBits - 1);
  value.inexact = !number.is_zero();
  return to_nearest(value);
}

}  // namespace console
