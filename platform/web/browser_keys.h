// Browser keyboard events to key presses: a pure translation of what a KeyboardEvent says (its
// `key`, its `code`, the modifiers held), so that the page's script only passes events on. The
// translation reads the event; what the key then means is the PC keyboard's
// (platform/pc_keyboard.h).
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/key_press.h"
#include "platform/pc_keyboard.h"

namespace platform {

struct BrowserKeyEvent {
  enum class Type : std::uint8_t {
    kDown,
    kUp,
    kText,  // text the page typed without a key of its own: `key` holds one character
  };

  Type type = Type::kDown;
  std::string_view key;        // KeyboardEvent.key, in UTF-8: "a", "Shift", "ArrowLeft"
  std::string_view code;       // KeyboardEvent.code, the physical key: "KeyA", "Numpad1"
  std::uint8_t modifiers = 0;  // kShift, kCtrl, kAlt from shiftKey, ctrlKey, altKey
  bool alt_graph = false;      // getModifierState("AltGraph"): the key typed AltGr text
  bool repeat = false;         // a key held down, repeating
};

// How browser keys become the console's keys, where there is a choice:
// - Shift, Ctrl and Alt alone are presses on their first keydown, not on its repeats; AltGr
//   alone is Alt, as the right Alt key of a console keyboard. Caps Lock, Num Lock, Scroll Lock
//   and the system keys (Meta, OS) alone are modifier presses without a modifier bit.
// - Ctrl+Pause (reported as Pause or as Cancel) and Ctrl+Scroll Lock are Ctrl+Break.
// - PrintScreen is NamedKey::kPrintScreen with the modifiers held, on its keydown; where the
//   system withholds the keydown and delivers only the release, on the release.
// - Alt held while digits are typed on the numeric keypad types the character of that decimal
//   code (modulo 256) when Alt is released; code 0 types nothing.
// - Ctrl and Alt with a character key use the character the layout gives when it is ASCII, and
//   otherwise the key's place on the standard layout (its `code`). Alt with a letter is the
//   lower-case letter, Alt with a shifted digit or punctuation key is the unshifted key.
// - Text typed with AltGr is text, also where the system reports AltGr as Ctrl+Alt.
// - A key's text (its `key` with neither Ctrl nor Alt, or with AltGr) is a character whatever
//   its code: a section sign is the character 21, not Ctrl+U.
// - Dead keys, keys taken by an input method and unidentified keys are no press of their own:
//   a composed character counts when the browser reports it with the key that completes it.
class BrowserKeys {
 public:
  // A key event, or typed text: one character of text from the page (an `input` event of a
  // text field, pasted text), which becomes that character whatever its code, a typed heart the
  // character 3 and not Ctrl+C, as a key's own text does. `code`, the modifiers and `repeat`
  // play no part in text; text with no code page 437 form is refused (kUnmappable), and an event
  // holding more or less than one character is no press.
  KeyOutcome translate(const BrowserKeyEvent& event);

 private:
  KeyOutcome key_down(const BrowserKeyEvent& event);
  KeyOutcome key_up(const BrowserKeyEvent& event);

  AltKeypadCode alt_code_;
  bool print_screen_down_ = false;
};

}  // namespace platform
