/*
 * Runs the two-argument formatter and the three-argument line editor on a local buffer and returns
 * an owning string copy.
 */
#include "tests/support/console_text.h"

#include "console/line_editor.h"
#include "console/number_display.h"

namespace console {

std::string format_single(float value) {
  DisplayText text;
  return std::string(format_single(value, text));
}

std::string edit_line(Console& console, lifecycle::Location where) {
  EntryLine line;
  return std::string(edit_line(console, where, line));
}

}  // namespace console
