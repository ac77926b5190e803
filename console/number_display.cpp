#include "console/number_display.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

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

// The bit pattern of a single. Through memcpy rather than std::bit_cast, which not every
// standard library that builds this program provides; compilers make it one move.
std::uint32_t bits_of(float value) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// A finite nonzero magnitude, m * 2^q with m below 2^24.
struct Binary {
  std::uint32_t m = 0;
  int q = 0;
};

// A magnitude rounded to seven significant digits: `digits[0, count)` with no trailing zero,
// and `point` digits before the decimal point (none, and -point zeros after it, when
// `point` is 0 or less).
struct Decimal {
  std::array<char, 7> digits{};
  int count = 0;
  int point = 0;
};

// The digits of the exact value, rounded once: a remainder of one half or more beyond the
// seventh digit rounds up.
Decimal seven_digits(Binary v) {
  const int log2 = v.q + static_cast<int>(std::bit_width(v.m)) - 1;
  // floor(log2 * log10(2)), exact over this range
  const int k0 = ((log2 * 78913) >> 18) + 1;
  std::uint64_t scaled = scaled_floor(v.m, v.q, 8 - k0);

  // The point and the count stay in locals until the end: held in the struct, they would share
  // it with the digits' char stores, and the compiler would keep them in memory.
  int point = k0;
  if (scaled >= 100'000'000) {
    scaled /= 10;
    ++point;
  }
  auto rounded = static_cast<std::uint32_t>(scaled / 10);
  if (scaled % 10 >= 5 && ++rounded == 10'000'000) {
    rounded = 1'000'000;
    ++point;
  }
  Decimal d;
  for (std::size_t i = d.digits.size(); i-- > 0;) {
    d.digits[i] = static_cast<char>('0' + rounded % 10);
    rounded /= 10;
  }
  int count = 7;
  while (d.digits[static_cast<std::size_t>(count - 1)] == '0') --count;
  d.count = count;
  d.point = point;
  return d;
}

// The writers below put their characters at `out` and return the end of what they wrote.

char* put_zeros(char* out, int n) {
  for (int i = 0; i < n; ++i) *out++ = '0';
  return out;
}

char* put_digits(char* out, const Decimal& d, int from, int to) {
  for (int i = from; i < to; ++i) *out++ = d.digits[static_cast<std::size_t>(i)];
  return out;
}

// Below 10000000, with the last significant digit no further right than the seventh place
// after the point.
bool takes_fixed_form(const Decimal& d) { return d.point - d.count >= -7 && d.point <= 7; }

// 1234500, 123.456, .0125: no point after a whole number, no 0 before a leading point.
char* put_fixed(char* out, const Decimal& d) {
  if (d.point >= d.count) {
    out = put_digits(out, d, 0, d.count);
    return put_zeros(out, d.point - d.count);
  }
  if (d.point > 0) {
    out = put_digits(out, d, 0, d.point);
    *out++ = '.';
    return put_digits(out, d, d.point, d.count);
  }
  *out++ = '.';
  out = put_zeros(out, -d.point);
  return put_digits(out, d, 0, d.count);
}

// 1E+20, 1.234568E-02: the exponent signed and in two digits.
char* put_exponent(char* out, const Decimal& d) {
  *out++ = d.digits[0];
  if (d.count > 1) {
    *out++ = '.';
    out = put_digits(out, d, 1, d.count);
  }
  const int exponent = d.point - 1;
  const int magnitude = exponent < 0 ? -exponent : exponent;
  *out++ = 'E';
  *out++ = exponent < 0 ? '-' : '+';
  *out++ = static_cast<char>('0' + magnitude / 10);
  *out++ = static_cast<char>('0' + magnitude % 10);
  return out;
}

// The display text of format_single(), into `out`, which has room for kMaxDisplayText
// characters; returns the end of the text.
char* put_display_text(char* out, float value) {
  const std::uint32_t bits = bits_of(value);
  // Bits only: the text never depends on, nor touches, the floating-point environment.
  const char sign = (bits >> 31) != 0 && (bits & 0x7FFFFFFF) != 0 ? '-' : ' ';
  const std::uint32_t biased = (bits >> 23) & 0xFF;
  const std::uint32_t fraction = bits & 0x7FFFFF;
  *out++ = sign;
  if (biased == 0xFF) {
    const std::string_view name = fraction == 0 ? "INF" : "NAN";
    return std::copy(name.begin(), name.end(), out);
  }
  if (biased == 0 && fraction == 0) {
    *out++ = '0';
    return out;
  }
  const Binary magnitude = biased == 0
                               ? Binary{fraction, -149}
                               : Binary{fraction | 0x800000, static_cast<int>(biased) - 150};

  const Decimal d = seven_digits(magnitude);
  return takes_fixed_form(d) ? put_fixed(out, d) : put_exponent(out, d);
}

}  // namespace

std::string_view format_single(float value, std::span<char, kMaxDisplayText> text) {
  const char* end = put_display_text(text.data(), value);
  return {text.data(), static_cast<std::size_t>(end - text.data())};
}

void print_single(TextScreen& screen, float value) {
  // The text and its blank as one piece, without a string.
  std::array<char, kMaxDisplayText + 1> item;
  std::size_t size = format_single(value, std::span(item).first<kMaxDisplayText>()).size();
  if (size > kMaxDisplayText) __builtin_unreachable();  // the copies need not look further
  item[size++] = ' ';
  const std::string_view text(item.data(), size);
  screen.print_text<TextCodes::kPlain>(text, true);  // digits, sign, point, exponent, blank
}

}  // namespace console
