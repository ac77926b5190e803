// The field rules for a text on arbitrary entries.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "console/field_rules.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view entry(reinterpret_cast<const char*>(data), size);
  const auto field = console::parse_string_field(entry);

  // Leading blanks are skipped.
  check(console::parse_string_field(" " + std::string(entry)) == field);

  // The value is always a piece of the entry as typed.
  if (field) check(entry.find(*field) != std::string_view::npos);

  // Without quotes and commas every entry is accepted: the entry without its leading blanks
  // and its trailing spaces.
  if (entry.find_first_of("\",") == std::string_view::npos) {
    check(field.has_value());
    std::string_view expected = entry;
    const auto first = expected.find_first_not_of(" \t\n");
    expected.remove_prefix(first == std::string_view::npos ? expected.size() : first);
    const auto last = expected.find_last_not_of(' ');
    expected = expected.substr(0, last == std::string_view::npos ? 0 : last + 1);
    check(*field == expected);
  }

  // Typed, only the space is a blank: without tab or line feed in it the entry reads the same
  // either way.
  const auto typed = console::parse_string_field(entry, console::EntrySource::kKeyboard);
  check(console::parse_string_field(" " + std::string(entry), console::EntrySource::kKeyboard) ==
        typed);
  if (entry.find_first_of("\t\n") == std::string_view::npos) check(typed == field);
  return 0;
}
