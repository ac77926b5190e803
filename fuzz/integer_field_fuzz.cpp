// The field rules for a 16-bit integer on arbitrary entries.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "console/field_rules.h"

namespace {

using console::FieldFailure;
using console::IntegerField;

void check(bool condition) {
  if (!condition) std::abort();
}

// A plain decimal integer (spaces around it, an optional sign, digits only) has an obvious
// value; anything else gives none.
std::optional<IntegerField> plain_decimal(std::string_view entry) {
  const auto first = entry.find_first_not_of(' ');
  const auto last = entry.find_last_not_of(' ');
  if (first == std::string_view::npos) return std::nullopt;
  std::string_view number = entry.substr(first, last - first + 1);
  bool negative = false;
  if (number.front() == '+' || number.front() == '-') {
    negative = number.front() == '-';
    number.remove_prefix(1);
  }
  if (number.empty() || number.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  long long value = 0;
  for (const char c : number) {
    value = value * 10 + (c - '0');
    if (value > 100000) return IntegerField{0, FieldFailure::kOverflow};
  }
  if (negative) value = -value;
  if (value < -32768 || value > 32767) return IntegerField{0, FieldFailure::kOverflow};
  return IntegerField{static_cast<std::int16_t>(value), FieldFailure::kNone};
}

bool same(const IntegerField& a, const IntegerField& b) {
  return a.failure == b.failure && (!a.accepted() || a.value == b.value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view entry(reinterpret_cast<const char*>(data), size);
  const IntegerField field = console::parse_integer_field(entry);

  // Leading blanks are skipped. Behind one, an entry never takes the short path for a plain
  // decimal: this compares that path with the full rules.
  check(same(console::parse_integer_field(" " + std::string(entry)), field));

  if (const auto expected = plain_decimal(entry)) check(same(field, *expected));

  // Typed, only the space is a blank: without tab, line feed or carriage return in it the
  // entry reads the same either way.
  const IntegerField typed = console::parse_integer_field(entry, console::EntrySource::kKeyboard);
  check(
      same(console::parse_integer_field(" " + std::string(entry), console::EntrySource::kKeyboard),
           typed));
  if (entry.find_first_of("\t\n\r") == std::string_view::npos) check(same(typed, field));
  return 0;
}
