// Key presses in words, for test failures and the key trace.
#pragma once

#include <string>

#include "platform/key_press.h"

namespace platform {

// A readable form such as "'a'", "Ctrl+Left" or "Shift alone".
std::string describe(const KeyPress& press);

}  // namespace platform
