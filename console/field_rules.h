// The field rules of line input: how an entry becomes a 16-bit integer or a text. Pure
// functions of the entry; line input shows the failures and asks again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace console {

enum class FieldFailure : std::uint8_t {
  kNone,
  kRefused,       // not a field of this kind: "Redo from start" alone
  kOverflow,      // shown as "Overflow"
  kTypeMismatch,  // a type suffix that does not fit its number: "Type mismatch"
};

struct IntegerField {
  std::int16_t value = 0;  // meaningful only when accepted
  FieldFailure failure = FieldFailure::kNone;

  bool accepted() const { return failure == FieldFailure::kNone; }
  friend bool operator==(const IntegerField&, const IntegerField&) = default;
};

// A decimal number (blanks inside it ignored, an optional exponent with E or D), or a number
// with the &H, &O or & prefix read from 32 bits, with an optional type suffix % & ! #, and
// nothing after it but blanks. Values that are not whole are rounded to the nearest integer,
// ties to even.
IntegerField parse_integer_field(std::string_view entry);

// A text, between double quotes or up to the end of the entry without trailing spaces; none
// when anything follows the field (a comma, or characters after the closing quote).
std::optional<std::string> parse_string_field(std::string_view entry);

}  // namespace console
