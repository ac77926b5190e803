// Prompted line input: a prompt, one entry from the line editor, and the field rules; an
// entry that breaks them is refused with "Redo from start" and the prompt is shown again, so
// only an accepted value is ever returned.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/console.h"
#include "lifecycle/ends/program_end.h"

namespace console {

// Writes `prompt` at the cursor, followed by "? " when `question_mark` is set, and reads an
// entry until one is a 16-bit integer. The prompt holds no control code (none of those a
// stream treats its own way), so it goes out unexamined. `where` is the place reported if a
// redirected standard input ends during an entry (run-time error 62); a break key ends the program
// too.
std::int16_t input_integer(Console& console, std::string_view prompt, bool question_mark,
                           lifecycle::Location where);

// The same for a text.
std::string input_string(Console& console, std::string_view prompt, bool question_mark,
                         lifecycle::Location where);

}  // namespace console
