// Host-neutral key presses: what the keyboard reports, as the program sees them.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Keys that yield no character.
enum class NamedKey : std::uint8_t {
  kNone,
  kUp,
  kDown,
  kLeft,
  kRight,
  kHome,
  kEnd,
  kPageUp,
  kPageDown,
  kInsert,
  kDelete,
  kF1,
  kF2,
  kF3,
  kF4,
  kF5,
  kF6,
  kF7,
  kF8,
  kF9,
  kF10,
  kF11,
  kF12,
  kBackTab,      // Shift+Tab
  kBreak,        // Ctrl+Break
  kPrintScreen,  // with kCtrl held: Ctrl+PrtSc
  kCtrl2,        // Ctrl+2, which gives no character
  kAltChar,      // Alt with a character key; KeyPress::code holds that key's character
  kOther,        // any other key that yields no character
};

// Modifier bits, held with a named key or pressed alone.
inline constexpr std::uint8_t kShift = 1;
inline constexpr std::uint8_t kCtrl = 2;
inline constexpr std::uint8_t kAlt = 4;

struct KeyPress {
  enum class Kind : std::uint8_t {
    kCharacter,  // yields `code`, 1 to 255 (code page 437)
    kNamed,      // yields no character: `key` with `modifiers` held
    kModifier,   // Shift, Ctrl or Alt pressed alone: `modifiers` has its one bit
    kText,       // a control code typed as text, not with Ctrl: yields `code`, 1 to 31
  };

  Kind kind = Kind::kCharacter;
  std::uint8_t code = 0;
  NamedKey key = NamedKey::kNone;
  std::uint8_t modifiers = 0;

  static constexpr KeyPress character(std::uint8_t c) { return {Kind::kCharacter, c}; }
  // A character that arrived as text (a character the layout typed, a host's text input)
  // rather than as a key: a character of the entry whatever its code. Only a control code
  // needs saying so, since Ctrl with a key yields the same code and is a key of the editor's
  // (Ctrl+U erases, Ctrl+C breaks); a typed section sign, code 21, is a character. Every other
  // code is the same press whichever way it came.
  static constexpr KeyPress text(std::uint8_t c) {
    return c < 0x20 ? KeyPress{Kind::kText, c} : character(c);
  }
  static constexpr KeyPress named(NamedKey k, std::uint8_t mods = 0) {
    return {Kind::kNamed, 0, k, mods};
  }
  // Alt with a character key: `c` is the key's unshifted character ('a', '1', '-', ...), a
  // letter in lower case whichever it is given in.
  static constexpr KeyPress alt(std::uint8_t c) {
    if (c >= 'A' && c <= 'Z') c = static_cast<std::uint8_t>(c - 'A' + 'a');
    return {Kind::kNamed, c, NamedKey::kAltChar, kAlt};
  }
  static constexpr KeyPress modifier(std::uint8_t m) {
    return {Kind::kModifier, 0, NamedKey::kNone, m};
  }

  // Shift, Ctrl and Alt alone are signalled but never queued in the type-ahead.
  constexpr bool enters_type_ahead() const { return kind != Kind::kModifier; }
  // Whether the press yields a character: a character key, or text.
  constexpr bool is_character() const { return kind == Kind::kCharacter || kind == Kind::kText; }
  // Whether its character was typed as text, and so never an editing key.
  constexpr bool is_text() const { return kind == Kind::kText; }
  constexpr bool is(NamedKey k, std::uint8_t mods = 0) const {
    return kind == Kind::kNamed && key == k && modifiers == mods;
  }

  friend constexpr bool operator==(const KeyPress&, const KeyPress&) = default;
};

}  // namespace platform
