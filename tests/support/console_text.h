// The console's results as strings, for comparing them with literals.
#pragma once

#include <string>

#include "console/console.h"
#include "lifecycle/ends/program_end.h"

namespace console {

// The display text of `value`.
std::string format_single(float value);

// One entry read by the line editor.
std::string edit_line(Console& console, lifecycle::Location where);

}  // namespace console
