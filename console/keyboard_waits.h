// The two waits on the keyboard: one character key, and a pause that any key press cuts short.
#pragma once

#include <cstdint>
#include <string>

#include "console/console.h"

namespace console {

// Waits for a key that yields a character and returns it as a one-character text, without
// echo; other keys are dropped. From a redirected standard input: its next byte, whatever its
// value, and at its end the program ends with no message.
std::string read_key(Console& console);

// The time limit of a pause of n seconds, in ticks; none for n outside 1 to 131071.
std::optional<platform::Ticks> pause_ticks(std::int32_t seconds);

// Pauses for n seconds or until a key is pressed, Shift, Ctrl or Alt alone included. Presses
// queued before the pause do not end it, and the press that ends it is not consumed.
void sleep_seconds(Console& console, std::int32_t seconds);

}  // namespace console
