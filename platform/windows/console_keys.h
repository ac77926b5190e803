// The Windows console's key events to key presses: a pure translation of what a key record of
// ReadConsoleInputW says, so that the keyboard only reads records and passes them on.
//
// A KEY_EVENT_RECORD maps onto the PC keyboard's rules (platform/pc_keyboard.h) like this:
// - dwControlKeyState: SHIFT_PRESSED is kShift, LEFT_CTRL_PRESSED or RIGHT_CTRL_PRESSED kCtrl,
//   LEFT_ALT_PRESSED or RIGHT_ALT_PRESSED kAlt. AltGr arrives as RIGHT_ALT_PRESSED with
//   LEFT_CTRL_PRESSED; `CharacterKey::alt_graph` is set when the key also gave a uChar.
// - A release (bKeyDown false) is no press, but for the release of Alt (VK_MENU) that carries a
//   uChar: the console's own Alt+keypad code, typed text (typed_text). A key-down of a key that
//   is already down is a repeat: a repeated modifier is no press, any other key presses again.
// - VK_SHIFT, VK_CONTROL, VK_MENU, VK_LWIN/VK_RWIN (kSuper), VK_CAPITAL, VK_NUMLOCK and
//   VK_SCROLL: modifier_alone(), but VK_SCROLL with Ctrl, which is lock_or_break().
// - VK_RETURN, VK_ESCAPE, VK_TAB, VK_BACK: control_key(). VK_CANCEL (the console's Ctrl+Break)
//   and VK_PAUSE: pause_key(). VK_SNAPSHOT: NamedKey::kPrintScreen. The arrows, VK_HOME,
//   VK_END, VK_PRIOR, VK_NEXT, VK_INSERT, VK_DELETE, VK_F1 to VK_F12: KeyPress::named() with the
//   modifiers; the keypad's keys without Num Lock arrive as these too (no ENHANCED_KEY flag,
//   which needs no telling apart here). VK_F13 and up, VK_APPS and media keys: NamedKey::kOther.
// - Any other key: character_key(), with `typed` the uChar (the character the layout gave with
//   Shift and AltGr; with Ctrl held the console puts a control code there instead, so leave it
//   0 then), `unshifted` MapVirtualKey(vk, MAPVK_VK_TO_CHAR) in lower case, and `standard` the
//   key's place on the standard layout, from the virtual key ('A' to 'Z' as 'a' to 'z', '0' to
//   '9', VK_OEM_MINUS '-', VK_OEM_PLUS '=', VK_OEM_4 '[' and so on). wVirtualScanCode is not
//   needed. A uChar with neither Ctrl nor Alt held is text, whatever its code.
#pragma once

#include <cstdint>

#include "platform/key_press.h"
#include "platform/pc_keyboard.h"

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
  KeyOutcome translate(const ConsoleKeyEvent& event);

 private:
  KeyOutcome key_down(const ConsoleKeyEvent& event);
  KeyOutcome key_up(const ConsoleKeyEvent& event);

  std::uint8_t held_ = 0;  // the modifier keys down now: kShift, kCtrl, kAlt
  bool alt_code_ = false;  // keypad digits typed with Alt held since Alt went down
  bool print_screen_down_ = false;
  char16_t high_surrogate_ = 0;  // the first half of a surrogate pair, until its second
};

}  // namespace platform
