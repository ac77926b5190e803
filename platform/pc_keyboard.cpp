/*
 * Turns keys described by kind, characters and held modifiers into the KeyPress values of a PC
 * console keyboard. Keypad keys that have a character are handed on to control_key or
 * character_key, so Ctrl and Alt follow the same rules there as on the main keys. with_alt instead
 * adds Alt to a press already built. Two of the constant tables are indexed directly by enum
 * value, so their rows must stay in enum order, while AltKeypadCode carries a number from call to
 * call until release takes it.
 */
#include "platform/pc_keyboard.h"

#include <array>

#include "platform/cp437.h"

namespace platform {
namespace {

KeyPress char_key(int code) { return KeyPress::character(static_cast<std::uint8_t>(code)); }

bool is_ascii_printable(char32_t c) { return c >= 0x20 && c < 0x7F; }

bool is_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char32_t lower_case(char32_t c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

// Ctrl with a punctuation, digit or space key, as a console keyboard gives it. Both characters
// of a key are listed where its shifted one is the one that names the control code (Ctrl+^ and
// Ctrl+6 alike).
struct CtrlEntry {
  // Compared after lower_case, which leaves these characters unchanged.
  char key;
  std::optional<std::uint8_t> code;  // none: Ctrl+2, a key of its own
};
constexpr std::array<CtrlEntry, 10> kCtrlCharacters = {{
    {'[', 27},
    {'\\', 28},
    {']', 29},
    {'6', 30},
    {'^', 30},
    {'-', 31},
    {'_', 31},
    {' ', ' '},
    {'2', std::nullopt},
    {'@', std::nullopt},
}};

// Letters give 1 to 26 in either case: 'C' becomes 'c', then 3. No value means the key has no
// control code, as with '1', and character_key then reports kOther.
std::optional<KeyPress> ctrl_character(char32_t key) {
  key = lower_case(key);
  if (key >= 'a' && key <= 'z') return char_key(static_cast<int>(key - 'a' + 1));
  for (const CtrlEntry& entry : kCtrlCharacters) {
    if (static_cast<char32_t>(entry.key) != key) continue;
    if (!entry.code) return KeyPress::named(NamedKey::kCtrl2, kCtrl);
    return char_key(*entry.code);
  }
  return std::nullopt;
}

// The bit each modifier key stands for, in the order of ModifierKey.
constexpr std::array<std::uint8_t, 12> kModifierBits = {
    kShift, kCtrl, kAlt, kAlt, kAlt, 0, 0, 0, 0, 0, 0, 0,
};
// Catches a missing or extra row, but not rows in the wrong order. Keys with a zero bit still give
// a kModifier press, which never enters the type-ahead.
static_assert(kModifierBits.size() == static_cast<std::size_t>(ModifierKey::kOther) + 1);

// The keypad's keys, in the order of KeypadKey: the character each types with Num Lock (13 for
// Enter), or the key it is without.
struct KeypadEntry {
  // Zero marks a key without a character; only then is the NamedKey beside it used.
  char character;
  NamedKey key;
};
constexpr std::array<KeypadEntry, 29> kKeypad = {{
    {'0', NamedKey::kNone},  {'1', NamedKey::kNone}, {'2', NamedKey::kNone},
    {'3', NamedKey::kNone},  {'4', NamedKey::kNone}, {'5', NamedKey::kNone},
    {'6', NamedKey::kNone},  {'7', NamedKey::kNone}, {'8', NamedKey::kNone},
    {'9', NamedKey::kNone},  {'.', NamedKey::kNone}, {'/', NamedKey::kNone},
    {'*', NamedKey::kNone},  {'-', NamedKey::kNone}, {'+', NamedKey::kNone},
    {'\r', NamedKey::kNone}, {'=', NamedKey::kNone}, {',', NamedKey::kNone},
    {0, NamedKey::kLeft},    {0, NamedKey::kRight},  {0, NamedKey::kUp},
    {0, NamedKey::kDown},    {0, NamedKey::kPageUp}, {0, NamedKey::kPageDown},
    {0, NamedKey::kHome},    {0, NamedKey::kEnd},    {0, NamedKey::kInsert},
    {0, NamedKey::kDelete},  {0, NamedKey::kOther},
}};
static_assert(kKeypad.size() == static_cast<std::size_t>(KeypadKey::kBegin) + 1);

}  // namespace

// Code 0 is refused because a character press carries 1 to 255.
std::optional<KeyPress> typed_text(char32_t c) {
  const auto code = unicode_to_cp437(c);
  if (!code || *code == 0) return std::nullopt;
  return KeyPress::text(*code);
}

// For Enter and Backspace, Ctrl wins over Alt when both are held; Escape ignores Ctrl.
KeyPress control_key(ControlKey key, std::uint8_t modifiers) {
  const bool ctrl = (modifiers & kCtrl) != 0;
  const bool alt = (modifiers & kAlt) != 0;
  switch (key) {
    case ControlKey::kEnter:
      return ctrl ? char_key(10) : alt ? KeyPress::alt(13) : char_key(13);
    case ControlKey::kEscape:
      return alt ? KeyPress::alt(27) : char_key(27);
    case ControlKey::kBackspace:
      return ctrl ? char_key(0x7F) : alt ? KeyPress::alt(8) : char_key(8);
    case ControlKey::kTab:
      break;
  }
  if (modifiers & kShift) {
    // Shift is removed because kBackTab already implies it, so plain Shift+Tab matches
    // is(kBackTab) with no modifiers.
    return KeyPress::named(NamedKey::kBackTab, static_cast<std::uint8_t>(modifiers & ~kShift));
  }
  return (ctrl || alt) ? KeyPress::named(NamedKey::kOther, modifiers) : char_key(9);
}

std::optional<KeyPress> character_key(const CharacterKey& key) {
  const bool ctrl = (key.modifiers & kCtrl) != 0;
  const bool alt = (key.modifiers & kAlt) != 0;
  // AltGr is tested first: a layout may report it with Ctrl and Alt held, yet the character it
  // typed must arrive as text.
  if (key.alt_graph || (!ctrl && !alt)) {
    if (key.typed == 0) return std::nullopt;
    return typed_text(key.typed);
  }
  const KeyPress none = KeyPress::named(NamedKey::kOther, key.modifiers);
  const char32_t layout = key.unshifted != 0 ? key.unshifted : key.typed;
  if (ctrl) {
    if (alt) return none;
    // A layout without Latin letters still gets its control codes: Cyrillic es on the standard 'c'
    // key gives 3.
    const char32_t c = is_ascii_printable(layout) ? layout : key.standard;
    return ctrl_character(c).value_or(none);
  }
  char32_t c = layout;
  // A letter follows the user's layout, but other keys prefer the standard character, so a key
  // typing '&' where the standard layout has '1' gives Alt+1.
  if (is_letter(layout)) {
    c = lower_case(layout);
  } else if (key.standard != 0) {
    c = key.standard;
  }
  const auto code = c != 0 ? unicode_to_cp437(c) : std::nullopt;
  // Codes below 0x20 are refused here, since some glyphs, such as the section sign at 21, map into
  // the control range.
  return code && *code >= 0x20 ? KeyPress::alt(*code) : none;
}

KeyPress with_alt(KeyPress press) {
  if (press.kind == KeyPress::Kind::kModifier) return press;
  if (press.is_text()) return KeyPress::alt(press.code);
  if (press.is_character()) {
    const std::uint8_t c = press.code;
    // Such a code is taken as Ctrl with a key, so adding Alt gives the same kOther press as
    // Ctrl+Alt in character_key. Backspace, Tab and Enter have these codes without Ctrl and stay
    // Alt presses.
    if (c < 0x20 && c != 8 && c != 9 && c != 13) {
      return KeyPress::named(NamedKey::kOther, kCtrl | kAlt);
    }
    return KeyPress::alt(c);
  }
  press.modifiers |= kAlt;
  return press;
}

KeyPress modifier_alone(ModifierKey key) {
  return KeyPress::modifier(kModifierBits[static_cast<std::size_t>(key)]);
}

// Break carries kCtrl alone, whatever else is held, because KeyPress::is compares modifiers
// exactly; pause_key does the same.
KeyPress lock_or_break(ModifierKey key, std::uint8_t modifiers) {
  if (key == ModifierKey::kScrollLock && (modifiers & kCtrl)) {
    return KeyPress::named(NamedKey::kBreak, kCtrl);
  }
  return modifier_alone(key);
}

KeyPress pause_key(std::uint8_t modifiers) {
  return (modifiers & kCtrl) ? KeyPress::named(NamedKey::kBreak, kCtrl)
                             : KeyPress::named(NamedKey::kOther, modifiers);
}

std::optional<char> keypad_character(KeypadKey key) {
  const KeypadEntry& entry = kKeypad[static_cast<std::size_t>(key)];
  if (entry.character == 0) return std::nullopt;
  return entry.character;
}

std::optional<KeyPress> keypad_key(KeypadKey key, std::uint8_t modifiers) {
  const KeypadEntry& entry = kKeypad[static_cast<std::size_t>(key)];
  if (entry.character == 0) return KeyPress::named(entry.key, modifiers);
  // Enter must not reach character_key, which would turn 13 into a kText press instead of the
  // Enter key.
  if (entry.character == '\r') return control_key(ControlKey::kEnter, modifiers);
  return character_key({.typed = static_cast<char32_t>(entry.character), .modifiers = modifiers});
}

std::optional<KeyPress> AltKeypadCode::release() {
  const int code = code_;
  // Cleared before the checks, so even a rejected code cannot leak into the next one. Text keeps a
  // code such as 21 a character rather than Ctrl+U.
  code_ = -1;
  if (code <= 0) return std::nullopt;
  return KeyPress::text(static_cast<std::uint8_t>(code));
}

}  // namespace platform
