// A second, deliberately plain way to the display text of a single-precision value, to check
// console::format_single against: the exact decimal expansion of the value by arbitrary-
// precision integer arithmetic, then the display rules worked on that digit string. Slow but
// simple; shared by the exhaustive verifier and the tests, never linked into the program.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace exact_display {

// A nonnegative integer in base 10^9, least significant limb first.
class BigDecimal {
 public:
  explicit BigDecimal(std::uint64_t value) {
    do {
      limbs_.push_back(static_cast<std::uint32_t>(value % kBase));
      value /= kBase;
    } while (value != 0);
  }

  // Multiplies by a factor below 2^32.
  void multiply(std::uint64_t factor) {
    std::uint64_t carry = 0;
    for (std::uint32_t& limb : limbs_) {
      const std::uint64_t product = limb * factor + carry;
      limb = static_cast<std::uint32_t>(product % kBase);
      carry = product / kBase;
    }
    while (carry != 0) {
      limbs_.push_back(static_cast<std::uint32_t>(carry % kBase));
      carry /= kBase;
    }
  }

  std::string digits() const {
    std::string text = std::to_string(limbs_.back());
    for (std::size_t i = limbs_.size() - 1; i-- > 0;) {
      const std::string limb = std::to_string(limbs_[i]);
      text.append(9 - limb.size(), '0');
      text += limb;
    }
    return text;
  }

 private:
  static constexpr std::uint64_t kBase = 1'000'000'000;
  std::vector<std::uint32_t> limbs_;
};

// The exact value of a finite nonzero magnitude as digits * 10^exponent, the digits without
// leading zeros.
struct Expansion {
  std::string digits;
  int exponent = 0;
};

inline Expansion expand(float magnitude) {
  int binary_exponent = 0;
  const float fraction = std::frexp(magnitude, &binary_exponent);  // in [0.5, 1)
  // 24 bits hold every significand, subnormal ones included. The conversion goes through the
  // signed type: clang's float to unsigned 64-bit conversion subtracts 2^63 on the way, which
  // raises the inexact flag that the tests check is never raised.
  auto significand =
      static_cast<std::uint64_t>(static_cast<std::int64_t>(std::ldexp(fraction, 24)));
  int power_of_two = binary_exponent - 24;
  while (power_of_two < 0 && significand % 2 == 0) {
    significand /= 2;
    ++power_of_two;
  }
  BigDecimal number(significand);
  Expansion result;
  if (power_of_two >= 0) {
    for (; power_of_two >= 30; power_of_two -= 30) number.multiply(std::uint64_t{1} << 30);
    number.multiply(std::uint64_t{1} << power_of_two);
  } else {
    // m / 2^j = m * 5^j / 10^j
    result.exponent = power_of_two;
    int fives = -power_of_two;
    for (; fives >= 13; fives -= 13) number.multiply(1'220'703'125);  // 5^13
    std::uint64_t rest = 1;
    while (fives-- > 0) rest *= 5;
    number.multiply(rest);
  }
  result.digits = number.digits();
  return result;
}

// Adds one to a string of decimal digits.
inline std::string increment(std::string digits) {
  for (std::size_t i = digits.size(); i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return digits;
    }
    digits[i] = '0';
  }
  digits.insert(digits.begin(), '1');
  return digits;
}

inline std::string display_text(float value) {
  if (value == 0) return " 0";
  const std::string sign = value < 0 ? "-" : " ";
  Expansion exact = expand(std::fabs(value));

  // Round to seven significant digits: compare the rest with one half of the seventh digit.
  std::string digits = exact.digits;
  int exponent = exact.exponent;
  if (digits.size() > 7) {
    const std::string rest = digits.substr(7);
    std::string half(rest.size(), '0');
    half[0] = '5';
    exponent += static_cast<int>(rest.size());
    digits = rest >= half ? increment(digits.substr(0, 7)) : digits.substr(0, 7);
  }
  while (digits.back() == '0') {
    digits.pop_back();
    ++exponent;
  }

  // The rounded value written out positionally.
  std::string whole;
  std::string fraction;
  const auto length = static_cast<int>(digits.size());
  if (exponent >= 0) {
    whole = digits + std::string(static_cast<std::size_t>(exponent), '0');
  } else if (-exponent < length) {
    whole = digits.substr(0, static_cast<std::size_t>(length + exponent));
    fraction = digits.substr(static_cast<std::size_t>(length + exponent));
  } else {
    fraction = std::string(static_cast<std::size_t>(-exponent - length), '0') + digits;
  }
  // Below 10000000 and no significant digit beyond the seventh place after the point.
  if (whole.size() <= 7 && fraction.size() <= 7) {
    std::string text = sign + whole;
    if (!fraction.empty()) text.append(".").append(fraction);
    return text;
  }

  std::string text = sign + digits.substr(0, 1);
  if (length > 1) text.append(".").append(digits.substr(1));
  const int decimal_exponent = exponent + length - 1;
  const int size = decimal_exponent < 0 ? -decimal_exponent : decimal_exponent;
  text.append(decimal_exponent < 0 ? "E-" : "E+");
  if (size < 10) text.append("0");
  return text.append(std::to_string(size));
}

}  // namespace exact_display
