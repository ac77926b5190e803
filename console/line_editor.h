// The line editor: one entry typed and edited in an input field that starts at the cursor.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "console/console.h"
#include "lifecycle/ends/program_end.h"

namespace console {

// The longest entry, in characters.
inline constexpr std::size_t kMaxEntryLength = 255;

// Where an entry is kept while it is edited: its characters, held with their length.
using EntryLine = std::array<char, kMaxEntryLength>;

// Reads one entry and returns it when Enter is pressed, leaving the cursor at the end of the
// entry and writing no line end. Keys come from the type-ahead, or, when standard input is not
// the console, bytes from it with the same meanings; there a carriage return, a line feed, or the
// two together end the entry. Characters are echoed on the console screen only; the final entry
// reaches the standard output and the printer once, when Enter is pressed.
//
// The entry returned is a view of `line`, or, for a whole line of a redirected input that
// nothing echoes, of the input's read-ahead: use it before the next entry or wait reads on.
//
// Does not return on a break key (the program ends with the break report) nor at the end of a
// redirected standard input (run-time error 62, reported at `where`).
std::string_view edit_line(Console& console, lifecycle::Location where, EntryLine& line);

}  // namespace console
