// The PC keyboard: how a key, with the modifiers held, becomes the console's key press. One set
// of rules for every host; each host only reads its own events (a terminal's bytes, a page's
// KeyboardEvent, a Windows console's key event) into the few things these rules ask of a key:
// which key it is, the modifiers held, and what it typed.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/key_press.h"

namespace platform {

// What one event of a host's keyboard comes to under these rules.
struct KeyOutcome {
  enum class Kind : std::uint8_t {
    kNothing,     // no key press: a release, a dead key, a repeat of a modifier, a digit of an
                  // Alt+keypad code
    kPress,       // `press`
    kUnmappable,  // typed text with no code page 437 form: the keyboard beeps
  };
  Kind kind = Kind::kNothing;
  KeyPress press{};

  friend bool operator==(const KeyOutcome&, const KeyOutcome&) = default;
};

// A character typed as text: from a terminal's UTF-8, a key that says what it typed, a page's
// text. It is a character of the entry whatever its code (KeyPress::text): a typed heart is the
// character 3, not Ctrl+C. None when code page 437 has no such character (the keyboard beeps).
std::optional<KeyPress> typed_text(char32_t c);

// The keys that type control codes of their own.
enum class ControlKey : std::uint8_t { kEnter, kEscape, kTab, kBackspace };

// Enter, Esc, Tab and Backspace with the modifiers held: Ctrl+Enter is the character 10,
// Ctrl+Backspace the character 0x7F, Shift+Tab NamedKey::kBackTab, Alt with Enter, Esc or
// Backspace the Alt key of that character, Ctrl or Alt with Tab a key without a character.
KeyPress control_key(ControlKey key, std::uint8_t modifiers);

// A key that types a character, pressed with the modifiers held.
struct CharacterKey {
  char32_t typed = 0;      // what the layout gave, with Shift and AltGr as held; 0: not known
  char32_t unshifted = 0;  // the key's character on the user's layout without Shift; 0: not known
  char32_t standard = 0;   // the key's character on the standard layout, unshifted; 0: not known
  std::uint8_t modifiers = 0;
  bool alt_graph = false;  // `typed` was typed with AltGr, whatever Ctrl and Alt say
};

// - Neither Ctrl nor Alt, or AltGr: the text typed (typed_text), whatever its code; none when it
//   has no code page 437 form.
// - Ctrl: the control code of the key, by its character on the user's layout where that is
//   ASCII and by its place on the standard layout otherwise: Ctrl+A is 1, Ctrl+[ 27, Ctrl+6 30,
//   Ctrl+- 31, Ctrl+2 NamedKey::kCtrl2, Ctrl+Space a blank; any other key, and Ctrl+Alt, a key
//   without a character.
// - Alt: Alt with the key itself (KeyPress::alt): the layout's letter in lower case, otherwise
//   the key's place on the standard layout; a key without a character where that is no
//   printable code page 437 character.
std::optional<KeyPress> character_key(const CharacterKey& key);

// A key already decoded, pressed with Alt as well (a terminal's ESC before a key's bytes): a
// character key becomes Alt with that character, a control code typed with Ctrl (but those of
// Backspace, Tab and Enter) Ctrl+Alt without a character; other keys add Alt to the modifiers.
KeyPress with_alt(KeyPress press);

// The modifier and lock keys, pressed alone.
enum class ModifierKey : std::uint8_t {
  kShiftKey,
  kCtrlKey,
  kAltKey,
  kAltGraph,  // the right Alt key of a console keyboard: Alt
  kMeta,      // the Meta modifier of X keyboards, on the Alt keys of most of them: Alt
  kSuper,     // the system keys (Windows, Command): no modifier bit
  kHyper,
  kLevel5Shift,
  kCapsLock,
  kNumLock,
  kScrollLock,
  kOther,  // Fn and the like
};

// A modifier press: Shift, Ctrl and Alt by their bit, the rest without one. A press that is
// signalled and never queued.
KeyPress modifier_alone(ModifierKey key);

// A lock key pressed, with the modifiers held: Ctrl with Scroll Lock is Ctrl+Break, as on the
// keyboards where Break shares that key; otherwise the lock key alone.
KeyPress lock_or_break(ModifierKey key, std::uint8_t modifiers);

// The Pause key: with Ctrl it is Ctrl+Break, otherwise a key without a character.
KeyPress pause_key(std::uint8_t modifiers);

// The numeric keypad, in the order the kitty keyboard protocol numbers its keys.
enum class KeypadKey : std::uint8_t {
  k0,
  k1,
  k2,
  k3,
  k4,
  k5,
  k6,
  k7,
  k8,
  k9,
  kDecimal,
  kDivide,
  kMultiply,
  kSubtract,
  kAdd,
  kEnter,
  kEqual,
  kSeparator,
  // Without Num Lock.
  kLeft,
  kRight,
  kUp,
  kDown,
  kPageUp,
  kPageDown,
  kHome,
  kEnd,
  kInsert,
  kDelete,
  kBegin,  // keypad 5
};

// A keypad key with the modifiers held: its character as a character key with that character
// (Enter as the Enter key), or the cursor or editing key it stands for.
std::optional<KeyPress> keypad_key(KeypadKey key, std::uint8_t modifiers);

// The character a keypad key types with Num Lock: '0' to '9', '.', '/', '*', '-', '+', 13 for
// Enter, '=', ','; none for the keys without Num Lock.
std::optional<char> keypad_character(KeypadKey key);

// A character typed by its decimal code: digits on the numeric keypad while Alt is held, the
// character (code modulo 256) when Alt is released, as text: Alt with 2 and 1 types a section
// sign, whose code is that of Ctrl+U. Code 0 types nothing.
class AltKeypadCode {
 public:
  // A keypad digit with Alt held.
  void digit(int d) { code_ = ((code_ < 0 ? 0 : code_) * 10 + d) % 256; }
  // Any other key abandons the code.
  void abandon() { code_ = -1; }
  // Alt released: the character typed, if any.
  std::optional<KeyPress> release();

 private:
  int code_ = -1;  // -1: no code begun
};

}  // namespace platform
