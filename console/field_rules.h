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

// Where an entry came from. Typed at the keyboard, every code in it is a character: codes 9, 10
// and 13 there are typed glyphs (○ ◙ ♪), since Tab puts in spaces and Enter ends the entry, and
// only the space is a blank. Read from a redirected input, tab, line feed and (in a number)
// carriage return are blanks too.
enum class EntrySource : std::uint8_t { kRedirectedInput, kKeyboard };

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
IntegerField parse_integer_field(std::string_view entry,
                                 EntrySource source = EntrySource::kRedirectedInput);

// A text, between double quotes or up to the end of the entry without trailing spaces; none
// when anything follows the field (a comma, or characters after the closing quote).
std::optional<std::string> parse_string_field(std::string_view entry,
                                              EntrySource source = EntrySource::kRedirectedInput);

}  // namespace console
