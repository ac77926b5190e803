#include "console/field_rules.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "console/exact_decimal.h"

namespace console {
namespace {

constexpr int kEnd = -1;

// Digits beyond this many significant ones only place the decimal point.
constexpr std::size_t kSignificantDigits = 18;

// Far beyond the double range either way, so that clamping changes no result.
constexpr std::int64_t kExponentLimit = 100000;

// Whole values are gathered only as far as it takes to see that they leave the 16-bit range.
constexpr std::int64_t kWholeLimit = 1000000;

bool is_blank(int c, EntrySource source) {
  return c == ' ' ||
         (source == EntrySource::kRedirectedInput && (c == '\t' || c == '\n' || c == '\r'));
}
bool is_digit(int c) { return c >= '0' && c <= '9'; }
int upper(int c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

bool fits_int16(std::int64_t value) { return value >= -32768 && value <= 32767; }

IntegerField failed(FieldFailure failure) { return {0, failure}; }
IntegerField accepted(std::int64_t value) { return {static_cast<std::int16_t>(value)}; }

class Scanner {
 public:
  Scanner(std::string_view text, EntrySource source) : text_(text), source_(source) {}

  // The next character as 0 to 255, or kEnd.
  int peek() const {
    return position_ < text_.size() ? static_cast<unsigned char>(text_[position_]) : kEnd;
  }
  void advance() { ++position_; }
  void skip_blanks() {
    while (is_blank(peek(), source_)) advance();
  }
  // Inside a decimal number blanks count for nothing, wherever they stand.
  int peek_past_blanks() {
    skip_blanks();
    return peek();
  }

 private:
  std::string_view text_;
  EntrySource source_;
  std::size_t position_ = 0;
};

// A decimal number as scanned: its first significant digits and the power of ten they stand
// for, and what the suffix and value rules need to know about its form.
struct DecimalNumber {
  bool negative = false;
  bool any_digit = false;
  bool point = false;
  bool exponent_letter = false;
  // Up to 18 significant digits, no leading zeros; held in place, as every entry is scanned.
  std::array<char, kSignificantDigits> digits{};
  std::size_t digit_count = 0;
  std::int64_t scale = 0;  // value = digits * 10^scale
  std::int64_t whole = 0;  // the magnitude of a whole number, up to kWholeLimit

  bool is_whole() const { return any_digit && !point && !exponent_letter; }
  bool whole_fits() const { return is_whole() && fits_int16(negative ? -whole : whole); }
};

void add_mantissa_digit(DecimalNumber& number, int c) {
  number.any_digit = true;
  if (!number.point) number.whole = std::min(number.whole * 10 + (c - '0'), kWholeLimit);
  if (number.digit_count == 0 && c == '0') {
    if (number.point) --number.scale;
    return;
  }
  if (number.digit_count < kSignificantDigits) {
    number.digits[number.digit_count++] = static_cast<char>(c);
    if (number.point) --number.scale;
  } else if (!number.point) {
    ++number.scale;
  }
}

DecimalNumber scan_decimal(Scanner& in) {
  DecimalNumber number;
  int c = in.peek_past_blanks();
  if (c == '+' || c == '-') {
    number.negative = c == '-';
    in.advance();
  }
  while (true) {
    c = in.peek_past_blanks();
    if (is_digit(c)) {
      add_mantissa_digit(number, c);
    } else if (c == '.' && !number.point) {
      number.point = true;
    } else {
      break;  // a second point ends the number too
    }
    in.advance();
  }
  c = upper(in.peek_past_blanks());
  if (c == 'E' || c == 'D') {
    number.exponent_letter = true;
    in.advance();
    bool negative_exponent = false;
    c = in.peek_past_blanks();
    if (c == '+' || c == '-') {
      negative_exponent = c == '-';
      in.advance();
    }
    std::int64_t exponent = 0;
    while (is_digit(c = in.peek_past_blanks())) {
      exponent = std::min(exponent * 10 + (c - '0'), kExponentLimit);
      in.advance();
    }
    number.scale += negative_exponent ? -exponent : exponent;
  }
  number.scale = std::clamp(number.scale, -kExponentLimit, kExponentLimit);
  return number;
}

// The significant digits scaled by their power of ten and rounded once to double precision;
// none beyond the double range.
std::optional<double> to_double(const DecimalNumber& number) {
  std::uint64_t digits = 0;  // at most 18 of them: below 2^63
  for (std::size_t i = 0; i < number.digit_count; ++i) {
    digits = digits * 10 + static_cast<std::uint64_t>(number.digits[i] - '0');
  }
  const double magnitude = decimal_to_double(digits, number.scale);
  if (std::isinf(magnitude)) return std::nullopt;
  return number.negative ? -magnitude : magnitude;
}

// Rounds to the nearest integer, a tie to the even one; none outside -32768 to 32767.
std::optional<std::int64_t> round_to_int16(double value) {
  if (!(std::fabs(value) < 1e6)) return std::nullopt;
  const double whole = std::floor(value);
  const double fraction = value - whole;           // exact for magnitudes this small
  auto result = static_cast<std::int64_t>(whole);  // exact: a whole number this small
  if (fraction > 0.5 || (fraction == 0.5 && result % 2 != 0)) ++result;
  if (!fits_int16(result)) return std::nullopt;
  return result;
}

// The end rule: nothing but blanks may follow the field.
bool at_end_of_entry(Scanner& in) {
  in.skip_blanks();
  return in.peek() == kEnd;
}

IntegerField parse_decimal(Scanner& in) {
  const DecimalNumber number = scan_decimal(in);
  const int suffix = in.peek_past_blanks();
  if (suffix == '%' || suffix == '&') {
    const bool fits = suffix == '%' ? number.whole_fits() : number.is_whole();
    if (!fits) return failed(FieldFailure::kTypeMismatch);
    in.advance();
  } else if (suffix == '!' || suffix == '#') {
    in.advance();
  }
  std::int64_t value = 0;
  if (number.whole_fits()) {
    value = number.negative ? -number.whole : number.whole;
  } else {
    const std::optional<double> real = to_double(number);
    if (!real) return failed(FieldFailure::kOverflow);
    const std::optional<std::int64_t> rounded = round_to_int16(*real);
    if (!rounded) return failed(FieldFailure::kOverflow);
    value = *rounded;
  }
  if (!at_end_of_entry(in)) return failed(FieldFailure::kRefused);
  return accepted(value);
}

int digit_value(int c, int radix) {
  int value = 36;
  if (is_digit(c)) {
    value = c - '0';
  } else if (upper(c) >= 'A' && upper(c) <= 'Z') {
    value = upper(c) - 'A' + 10;
  }
  return value < radix ? value : -1;
}

// &H, &O or & followed by digits of that radix; a blank ends such a number.
IntegerField parse_prefixed(Scanner& in) {
  in.advance();  // the &
  int radix = 8;
  const int letter = upper(in.peek());
  if (letter == 'H') {
    radix = 16;
    in.advance();
  } else if (letter == 'O') {
    in.advance();
  }
  bool negative = false;
  if (in.peek() == '+' || in.peek() == '-') {
    negative = in.peek() == '-';
    in.advance();
  }
  bool any_digit = false;
  std::int64_t digits = 0;
  for (int d; (d = digit_value(in.peek(), radix)) >= 0; in.advance()) {
    any_digit = true;
    digits = digits * radix + d;
    if (digits > 0xFFFFFFFF) return failed(FieldFailure::kOverflow);
  }
  const int suffix = in.peek();
  std::int64_t value = negative ? -digits : digits;
  // A positive value of 16 bits or fewer is a two's-complement pattern, unless it is marked
  // as a long integer.
  if (suffix != '&' && !negative && digits <= 0xFFFF && digits >= 0x8000) value = digits - 0x10000;
  if (suffix == '%' || suffix == '&') {
    if (!any_digit || (suffix == '%' && !fits_int16(value))) {
      return failed(FieldFailure::kTypeMismatch);
    }
    in.advance();
  } else if (suffix == '!' || suffix == '#') {
    in.advance();
  }
  if (!fits_int16(value)) return failed(FieldFailure::kOverflow);
  if (!at_end_of_entry(in)) return failed(FieldFailure::kRefused);
  return accepted(value);
}

// The entry nearly every calculation brings, an optional sign and one to five digits and
// nothing else, is a whole number whose value the full rules would leave unchanged. Anything
// else, a value beyond 16 bits included, goes to them.
std::optional<std::int16_t> plain_decimal(std::string_view entry) {
  if (entry.empty() || entry.size() > 6) return std::nullopt;
  const bool negative = entry[0] == '-';
  const std::size_t first = negative || entry[0] == '+' ? 1 : 0;
  if (entry.size() == first || entry.size() - first > 5) return std::nullopt;
  std::int32_t magnitude = 0;
  for (std::size_t i = first; i < entry.size(); ++i) {
    const unsigned digit = static_cast<unsigned char>(entry[i]) - unsigned{'0'};
    if (digit > 9) return std::nullopt;
    magnitude = magnitude * 10 + static_cast<std::int32_t>(digit);
  }
  const std::int32_t value = negative ? -magnitude : magnitude;
  if (!fits_int16(value)) return std::nullopt;
  return static_cast<std::int16_t>(value);
}

// Out of line, so that the short path stays short.
[[gnu::noinline]] IntegerField parse_by_the_rules(std::string_view entry, EntrySource source) {
  Scanner in(entry, source);
  in.skip_blanks();
  return in.peek() == '&' ? parse_prefixed(in) : parse_decimal(in);
}

}  // namespace

IntegerField parse_integer_field(std::string_view entry, EntrySource source) {
  if (const std::optional<std::int16_t> plain = plain_decimal(entry)) return {*plain};
  return parse_by_the_rules(entry, source);
}

std::optional<std::string> parse_string_field(std::string_view entry, EntrySource source) {
  // Tab and line feed count as blanks here when a redirected input brings them; typed, they
  // are the glyphs of their codes.
  const bool controls = source == EntrySource::kRedirectedInput;
  const auto blank = [controls](char c) {
    return c == ' ' || (controls && (c == '\t' || c == '\n'));
  };
  const char* const end = entry.data() + entry.size();
  const char* start = std::find_if_not(entry.data(), end, blank);
  if (start == end) return std::string();
  if (*start == '"') {
    ++start;
    const char* const close = std::find(start, end, '"');
    if (close == end) return std::string(start, end);
    if (std::find_if_not(close + 1, end, blank) != end) return std::nullopt;
    return std::string(start, close);
  }
  if (std::find(start, end, ',') != end) return std::nullopt;
  const char* last = end;
  while (last != start && last[-1] == ' ') --last;
  return std::string(start, last);
}

}  // namespace console
