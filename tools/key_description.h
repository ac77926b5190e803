// Key presses in words, for test failures and the key trace.
#pragma once

#include <string>

#include "platform/key_press.h"
#include "platform/pc_keyboard.h"

namespace platform {

// A readable form such as "'a'", "Ctrl+Left" or "Shift alone".
std::string describe(const KeyPress& press);
// "nothing", "unmappable", or the press as above.
std::string describe(const KeyOutcome& outcome);

}  // namespace platform
