/*
 * Turns one browser keyboard event at a time into a press, an unmappable character or nothing.
 * Text events go straight to the character rules, and releases matter only for Alt and
 * PrintScreen. A keydown runs through an ordered series of tests in which the first match wins,
 * from Alt with keypad digits down to ordinary characters. Two pieces of state tie an event to
 * later ones, the Alt code being gathered and the note that PrintScreen went down, so events must
 * be passed in the order in which they happened.
 */
#include "platform/web/browser_keys.h"

#include <array>
#include <optional>

#include "platform/pc_keyboard.h"

namespace platform {
namespace {

using Outcome = KeyOutcome;

Outcome press(KeyPress p) { return {Outcome::Kind::kPress, p}; }
Outcome nothing() { return {}; }

struct NamedEntry {
  std::string_view key;
  NamedKey named;
};

// Keys that yield no character, by their `key` name.
constexpr std::array<NamedEntry, 24> kNamedKeys = {{
    {"ArrowUp", NamedKey::kUp},
    {"ArrowDown", NamedKey::kDown},
    {"ArrowLeft", NamedKey::kLeft},
    {"ArrowRight", NamedKey::kRight},
    {"Home", NamedKey::kHome},
    {"End", NamedKey::kEnd},
    {"PageUp", NamedKey::kPageUp},
    {"PageDown", NamedKey::kPageDown},
    {"Insert", NamedKey::kInsert},
    {"Delete", NamedKey::kDelete},
    {"F1", NamedKey::kF1},
    {"F2", NamedKey::kF2},
    {"F3", NamedKey::kF3},
    {"F4", NamedKey::kF4},
    {"F5", NamedKey::kF5},
    {"F6", NamedKey::kF6},
    {"F7", NamedKey::kF7},
    {"F8", NamedKey::kF8},
    {"F9", NamedKey::kF9},
    {"F10", NamedKey::kF10},
    {"F11", NamedKey::kF11},
    {"F12", NamedKey::kF12},
    {"Clear", NamedKey::kOther},  // keypad 5 without Num Lock
    {"ContextMenu", NamedKey::kOther},
}};

struct ModifierEntry {
  std::string_view key;
  ModifierKey modifier;
};

// Keys that are modifier presses when pressed alone. The page's Meta and OS are the system
// keys, which the modifier keys call Super.
constexpr std::array<ModifierEntry, 15> kModifierKeys = {{
    {"Shift", ModifierKey::kShiftKey},
    {"Control", ModifierKey::kCtrlKey},
    {"Alt", ModifierKey::kAltKey},
    {"AltGraph", ModifierKey::kAltGraph},
    {"Meta", ModifierKey::kSuper},
    {"OS", ModifierKey::kSuper},
    {"Super", ModifierKey::kSuper},
    {"Hyper", ModifierKey::kHyper},
    {"Fn", ModifierKey::kOther},
    {"FnLock", ModifierKey::kOther},
    {"Symbol", ModifierKey::kOther},
    {"SymbolLock", ModifierKey::kOther},
    {"CapsLock", ModifierKey::kCapsLock},
    {"NumLock", ModifierKey::kNumLock},
    {"ScrollLock", ModifierKey::kScrollLock},
}};

// Keys that are no press of their own.
constexpr std::array<std::string_view, 5> kSilentKeys = {"Dead", "Process", "Compose",
                                                         "Unidentified", ""};

// The field is `code` and not `key`, so find_entry() cannot search these rows;
// standard_layout_character() has its own loop for them.
struct CodeEntry {
  std::string_view code;
  char base;
};

// The character keys of the standard layout that are neither letters nor digits, by `code`.
constexpr std::array<CodeEntry, 20> kCodeCharacters = {{
    {"Minus", '-'},          {"Equal", '='},        {"BracketLeft", '['},
    {"BracketRight", ']'},   {"Backslash", '\\'},   {"IntlBackslash", '\\'},
    {"Semicolon", ';'},      {"Quote", '\''},       {"Backquote", '`'},
    {"Comma", ','},          {"Period", '.'},       {"Slash", '/'},
    {"Space", ' '},          {"NumpadAdd", '+'},    {"NumpadSubtract", '-'},
    {"NumpadMultiply", '*'}, {"NumpadDivide", '/'}, {"NumpadDecimal", '.'},
    {"NumpadComma", ','},    {"NumpadEqual", '='},
}};

// Returns a pointer into the table itself, or null when no row matches. It works for any table
// whose rows have a member called `key`, and the first matching row wins.
template <typename Table>
auto find_entry(const Table& table, std::string_view name) -> const typename Table::value_type* {
  for (const auto& entry : table) {
    if (entry.key == name) return &entry;
  }
  return nullptr;
}

// The one Unicode character `key` holds; none when it holds a name or more than one.
std::optional<char32_t> single_character(std::string_view key) {
  if (key.empty()) return std::nullopt;
  // Without the unsigned cast, a byte such as 0xC3 would be negative where char is signed and
  // would pass for ASCII in the tests below.
  const auto lead = static_cast<unsigned char>(key[0]);
  std::size_t length = 1;
  char32_t value = lead;
  if (lead >= 0xF0) {
    length = 4;
    value = lead & 0x07u;
  } else if (lead >= 0xE0) {
    length = 3;
    value = lead & 0x0Fu;
  } else if (lead >= 0xC0) {
    length = 2;
    value = lead & 0x1Fu;
  } else if (lead >= 0x80) {
    // 0x80 to 0xBF are continuation bytes, which cannot begin a character.
    return std::nullopt;
  }
  // This is what tells names from characters: "Shift" begins with a one-byte character but is five
  // bytes long, so it is refused.
  if (key.size() != length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(key[i]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    // Each continuation byte adds six bits. For C3 A9 the lead leaves 3, and (3 << 6) | 0x29 is
    // 0xE9, an e with an acute accent.
    value = (value << 6) | (next & 0x3Fu);
  }
  return value;
}

// The digit of a keypad digit key, by `code`.
std::optional<int> keypad_digit(std::string_view code) {
  constexpr std::string_view kPrefix = "Numpad";
  // The exact length keeps out the other keypad codes that share the prefix, such as "NumpadAdd".
  if (code.size() != kPrefix.size() + 1 || !code.starts_with(kPrefix)) return std::nullopt;
  const char digit = code.back();
  if (digit < '0' || digit > '9') return std::nullopt;
  return digit - '0';
}

// The key's character on the standard layout, by `code`: 'a' for KeyA, '1' for Digit1.
std::optional<char> standard_layout_character(std::string_view code) {
  if (code.size() == 4 && code.starts_with("Key") && code[3] >= 'A' && code[3] <= 'Z') {
    return static_cast<char>(code[3] - 'A' + 'a');
  }
  if (code.size() == 6 && code.starts_with("Digit") && code[5] >= '0' && code[5] <= '9') {
    return code[5];
  }
  // The test is for presence, not value, so Numpad0 still gives '0'.
  if (const auto digit = keypad_digit(code)) return static_cast<char>('0' + *digit);
  for (const CodeEntry& entry : kCodeCharacters) {
    if (entry.code == code) return entry.base;
  }
  return std::nullopt;
}

struct ControlEntry {
  std::string_view key;
  ControlKey control;
};

// The keys that type control codes of their own, by their `key` name.
constexpr std::array<ControlEntry, 4> kControlKeys = {{
    {"Enter", ControlKey::kEnter},
    {"Escape", ControlKey::kEscape},
    {"Tab", ControlKey::kTab},
    {"Backspace", ControlKey::kBackspace},
}};

// A missing press here means a character that cannot be expressed, which the caller must be able
// to tell from nothing(): WebKeyboard beeps for the one and ignores the other.
Outcome outcome_of(const std::optional<KeyPress>& p) {
  return p ? press(*p) : Outcome{Outcome::Kind::kUnmappable};
}

}  // namespace

KeyOutcome BrowserKeys::translate(const BrowserKeyEvent& event) {
  switch (event.type) {
    case BrowserKeyEvent::Type::kDown:
      return key_down(event);
    case BrowserKeyEvent::Type::kUp:
      return key_up(event);
    case BrowserKeyEvent::Type::kText:
      break;
  }
  // Text leaves both the Alt code and the PrintScreen note as they were.
  const auto typed = single_character(event.key);
  if (!typed) return nothing();
  return outcome_of(typed_text(*typed));
}

KeyOutcome BrowserKeys::key_up(const BrowserKeyEvent& event) {
  if (event.key == "Alt" || event.key == "AltGraph") {
    // The digits that key_down() swallowed come out here as a single press, if they made one.
    if (const auto typed = alt_code_.release()) return press(*typed);
    return nothing();
  }
  if (event.code == "PrintScreen" || event.key == "PrintScreen") {
    // The note is cleared on each release, so one keydown silences only the release that follows
    // it.
    const bool seen = print_screen_down_;
    print_screen_down_ = false;
    if (!seen) return press(KeyPress::named(NamedKey::kPrintScreen, event.modifiers));
  }
  return nothing();
}

KeyOutcome BrowserKeys::key_down(const BrowserKeyEvent& event) {
  const std::uint8_t mods = event.modifiers;
  const bool ctrl = (mods & kCtrl) != 0;
  const bool alt = (mods & kAlt) != 0;
  const std::string_view key = event.key;

  // Digits on the keypad with Alt held make up a character code; any other key abandons it.
  if (alt && !ctrl) {
    // The code is used because `key` changes with Num Lock: Numpad1 may report "End", which would
    // otherwise become a named press further down.
    if (const auto digit = keypad_digit(event.code)) {
      alt_code_.digit(*digit);
      return nothing();
    }
  }
  // Alt is exempt because its keydown repeats while it is held, and a repeat between two digits
  // must not lose the code.
  if (key != "Alt" && key != "AltGraph") alt_code_.abandon();

  // Pause and Cancel are in none of the tables, so without this test they would end up as
  // NamedKey::kOther.
  if (key == "Pause" || key == "Cancel" || event.code == "Pause") return press(pause_key(mods));
  if (key == "PrintScreen" || event.code == "PrintScreen") {
    print_screen_down_ = true;
    return press(KeyPress::named(NamedKey::kPrintScreen, mods));
  }
  if (const auto* modifier = find_entry(kModifierKeys, key)) {
    const KeyPress p = lock_or_break(modifier->modifier, mods);
    // Returning here before the abandon() below keeps digits already typed when Alt repeats. Only
    // plain modifier presses are held back; any other result of lock_or_break() goes through on
    // repeats too.
    if (p.kind == KeyPress::Kind::kModifier && event.repeat) return nothing();
    // A fresh press of Alt starts a new code, so digits left from an Alt whose release never
    // arrived are dropped.
    if (p.modifiers == kAlt) alt_code_.abandon();
    return press(p);
  }
  // This has to come before the character step, where a name such as "Dead" would be taken for an
  // unknown key and pressed as kOther.
  for (const std::string_view silent : kSilentKeys) {
    if (key == silent) return nothing();
  }
  if (const auto* named = find_entry(kNamedKeys, key)) {
    return press(KeyPress::named(named->named, mods));
  }
  if (const auto* control = find_entry(kControlKeys, key)) {
    return press(control_key(control->control, mods));
  }

  const auto typed = single_character(key);
  if (!typed) return press(KeyPress::named(NamedKey::kOther, mods));  // F13, media keys
  // The typed character and the key's place can differ: on a French layout the key that types 'a'
  // has the code KeyQ, so `typed` is 'a' and `standard` is 'q'. A code with no place gives 0.
  const auto standard = standard_layout_character(event.code);
  return outcome_of(character_key({.typed = *typed,
                                   .standard = static_cast<char32_t>(standard.value_or('\0')),
                                   .modifiers = mods,
                                   .alt_graph = event.alt_graph}));
}

}  // namespace platform
