#include "console/number_display.h"

#include <array>
#include <bit>
#include <cstdint>

namespace console {
namespace {

__extension__ typedef unsigned __int128 Uint128;
__extension__ typedef __int128 Int128;

// A finite nonzero magnitude is m * 2^q with m below 2^24. With k0 the number of digits
// before the point of 2^floor(log2 |v|), the magnitude lies in [10^(k0-1), 2 * 10^k0), so
// |v| * 10^(8 - k0) has 8 or 9 digits before the point. Its integer part, taken exactly, holds
// the seven digits and the digit that decides the rounding: the rest beyond the seventh digit
// is at least one half exactly when that next digit is 5 or more, whatever follows it.
constexpr int kMinScale = -31;  // 8 - k0 for the largest finite value
constexpr int kMaxScale = 52;   // 8 - k0 for the smallest subnormal

constexpr std::array<Uint128, kMaxScale + 1> make_powers_of_five() {
  std::array<Uint128, kMaxScale + 1> powers{};
  Uint128 power = 1;
  for (auto& p : powers) {
    p = power;
    power *= 5;
  }
  return powers;
}

constexpr std::array<Uint128, -kMinScale + 1> make_powers_of_ten() {
  std::array<Uint128, -kMinScale + 1> powers{};
  Uint128 power = 1;
  for (auto& p : powers) {
    p = power;
    power *= 10;
  }
  return powers;
}

// For each 10^j, a 64-bit reciprocal: floor(2^shift / 10^j) with its top bit set. Only an
// estimate: the quotient it gives is put right exactly below.
struct Reciprocal {
  std::uint64_t multiplier = 0;
  int shift = 0;
};

constexpr std::array<Reciprocal, -kMinScale + 1> make_reciprocals_of_ten() {
  std::array<Reciprocal, -kMinScale + 1> reciprocals{};
  Uint128 divisor = 1;
  for (auto& r : reciprocals) {
    int width = 0;
    while (width < 128 && (divisor >> width) != 0) ++width;
    r.shift = 63 + width;
    // Long division of 2^shift by the power, one bit at a time; the quotient has 64 bits.
    Uint128 remainder = 1;
    std::uint64_t quotient = 0;
    for (int bit = 0; bit < r.shift; ++bit) {
      remainder <<= 1;
      quotient <<= 1;
      if (remainder >= divisor) {
        remainder -= divisor;
        quotient |= 1;
      }
    }
    r.multiplier = quotient;
    divisor *= 10;
  }
  return reciprocals;
}

constexpr auto kPowersOfFive = make_powers_of_five();
constexpr auto kPowersOfTen = make_powers_of_ten();
constexpr auto kReciprocalsOfTen = make_reciprocals_of_ten();

// floor(m * 2^q * 10^scale), exactly; the result has 8 or 9 digits.
std::uint64_t scaled_floor(std::uint32_t m, int q, int scale) {
  if (scale >= 0) {
    // m * 5^scale * 2^(q + scale): a product of at most 145 bits, shifted.
    const int shift = q + scale;
    const Uint128 five = kPowersOfFive[static_cast<std::size_t>(scale)];
    if (shift >= 0) return static_cast<std::uint64_t>((m * five) << shift);
    const int drop = -shift;
    const Uint128 low = static_cast<Uint128>(m) * static_cast<std::uint64_t>(five);
    const Uint128 top =
        static_cast<Uint128>(m) * static_cast<std::uint64_t>(five >> 64) + (low >> 64);
    if (drop >= 64) return static_cast<std::uint64_t>(top >> (drop - 64));
    return static_cast<std::uint64_t>((top << (64 - drop)) |
                                      (static_cast<std::uint64_t>(low) >> drop));
  }
  // An integer of up to 128 bits divided by 10^-scale. The reciprocal's estimate of the
  // quotient is off by at most one; the exact remainder puts it right.
  const Uint128 whole = static_cast<Uint128>(m) << q;
  const auto j = static_cast<std::size_t>(-scale);
  const Uint128 divisor = kPowersOfTen[j];
  auto quotient =
      static_cast<std::uint64_t>((static_cast<Uint128>(m) * kReciprocalsOfTen[j].multiplier) >>
                                 (kReciprocalsOfTen[j].shift - q));
  // |whole - quotient * divisor| is below 2^106, so the wrapped difference reads right.
  auto remainder = static_cast<Int128>(whole - quotient * divisor);
  while (remainder < 0) {
    --quotient;
    remainder += static_cast<Int128>(divisor);
  }
  while (remainder >= static_cast<Int128>(divisor)) {
    ++quotient;
    remainder -= static_cast<Int128>(divisor);
  }
  return quotient;
}

}  // namespace

std::string format_single(float value) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  // Bits only: the text never depends on, nor touches, the floating-point environment.
  const char sign = (bits >> 31) != 0 && (bits & 0x7FFFFFFF) != 0 ? '-' : ' ';
  const std::uint32_t biased = (bits >> 23) & 0xFF;
  std::uint32_t m = bits & 0x7FFFFF;
  if (biased == 0xFF) return std::string(1, sign) + (m == 0 ? "INF" : "NAN");
  if (biased == 0 && m == 0) return " 0";
  int q = -149;
  if (biased != 0) {
    m |= 0x800000;
    q = static_cast<int>(biased) - 150;
  }

  const int log2 = q + static_cast<int>(std::bit_width(m)) - 1;
  // floor(log2 * log10(2)), exact over this range
  const int k0 = ((log2 * 78913) >> 18) + 1;
  std::uint64_t scaled = scaled_floor(m, q, 8 - k0);

  int point = k0;  // digits before the point of the rounded value
  if (scaled >= 100'000'000) {
    scaled /= 10;
    ++point;
  }
  auto digits = static_cast<std::uint32_t>(scaled / 10);
  if (scaled % 10 >= 5 && ++digits == 10'000'000) {
    digits = 1'000'000;
    ++point;
  }

  std::array<char, 7> d{};
  for (std::size_t i = d.size(); i-- > 0;) {
    d[i] = static_cast<char>('0' + digits % 10);
    digits /= 10;
  }
  int count = 7;
  while (d[static_cast<std::size_t>(count - 1)] == '0') --count;
  const int last = point - count;  // power of ten of the last significant digit

  std::array<char, 16> text{};
  std::size_t length = 0;
  const auto put = [&](char c) { text[length++] = c; };
  const auto put_digits = [&](int from, int to) {
    for (int i = from; i < to; ++i) put(d[static_cast<std::size_t>(i)]);
  };
  put(sign);
  if (last >= -7 && point <= 7) {
    if (last >= 0) {
      put_digits(0, count);
      for (int i = 0; i < last; ++i) put('0');
    } else if (point > 0) {
      put_digits(0, point);
      put('.');
      put_digits(point, count);
    } else {
      put('.');
      for (int i = 0; i < -point; ++i) put('0');
      put_digits(0, count);
    }
  } else {
    put(d[0]);
    if (count > 1) {
      put('.');
      put_digits(1, count);
    }
    const int exponent = point - 1;
    put('E');
    put(exponent < 0 ? '-' : '+');
    const int magnitude = exponent < 0 ? -exponent : exponent;
    put(static_cast<char>('0' + magnitude / 10));
    put(static_cast<char>('0' + magnitude % 10));
  }
  return std::string(text.data(), length);
}

void print_single(TextScreen& screen, float value) {
  std::string item = format_single(value);
  item += ' ';
  screen.fit_item(item.size());
  screen.write_text(item);
  screen.new_line();
}

}  // namespace console
