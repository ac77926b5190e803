// The Windows console's key events to key presses: a pure translation of what a key record of
// ReadConsoleInputW says, so that the keyboard only reads records and passes them on.
#pragma once

#include <cstdint>

#include "platform/key_press.h"

namespace platform {

// One KEY_EVENT_RECORD, with the key's unshifted character on the layout in use beside it.
struct ConsoleKeyEvent {
  bool down = true;
  std::uint16_t virtual_key = 0;  // wVirtualKeyCode
  char16_t text = 0;              // uChar.UnicodeChar: what the key typed, 0 for none
  std::uint32_t control = 0;      // dwControlKeyState
  // MapVirtualKeyW(virtual_key, MAPVK_VK_TO_CHAR) without its dead-key bit: the key's own
  // character ('a' for the A key, '-' for the minus key), 0 for a key without one.
  char16_t base = 0;
};

struct ConsoleKeyOutcome {
  enum class Kind : std::uint8_t {
    kNothing,     // no key press: a release, a repeat of a modifier, a digit of an Alt code
    kPress,       // `press`
    kUnmappable,  // typed text with no code page 437 form: the keyboard beeps
  };
  Kind kind = Kind::kNothing;
  KeyPress press{};

  friend bool operator==(const ConsoleKeyOutcome&, const ConsoleKeyOutcome&) = default;
};

// How console key records become the console's keys: the PC keyboard's rules
// (platform/pc_keyboard.h), with what only a console's records need:
// - Characters are taken from key-downs only: a key-up may carry the previous key's character.
//   Shift, Ctrl and Alt alone are presses on their first key-down, not on the repeats.
// - Typed text (a character on a key-down without Ctrl and Alt, or with both, which is AltGr)
//   is the character, whatever its code page 437 code; only the keys themselves (Ctrl with a
//   letter, Enter, Esc, Tab, Backspace) give the control codes.
// - Alt held while digits are typed on the numeric keypad: the console composes the character
//   itself and hands it over with the release of Alt, which is then the character typed; the
//   digits are no presses of their own, and a release of Alt after no keypad digit types
//   nothing, whatever character it carries.
// - Ctrl+PrtSc (VK_SNAPSHOT), which many consoles deliver only as its release, counts once, on
//   its key-down or else on its release.
// - The modifiers held are taken from each record's dwControlKeyState, so that a release the
//   console lost costs no later press.
// - A character outside the Basic Multilingual Plane (two records, its surrogates) is one
//   character, refused once where it has no code page 437 form.
class ConsoleKeys {
 public:
  ConsoleKeyOutcome translate(const ConsoleKeyEvent& event);

 private:
  ConsoleKeyOutcome key_down(const ConsoleKeyEvent& event);
  ConsoleKeyOutcome key_up(const ConsoleKeyEvent& event);

  std::uint8_t held_ = 0;  // the modifier keys down now: kShift, kCtrl, kAlt
  bool alt_code_ = false;  // keypad digits typed with Alt held since Alt went down
  bool print_screen_down_ = false;
  char16_t high_surrogate_ = 0;  // the first half of a surrogate pair, until its second
};

}  // namespace platform
