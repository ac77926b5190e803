#include "platform/web/browser_keys.h"

#include <array>
#include <optional>

#include "platform/terminal/cp437.h"

namespace platform {
namespace {

using Outcome = BrowserKeyOutcome;

Outcome press(KeyPress p) { return {Outcome::Kind::kPress, p}; }
Outcome nothing() { return {}; }

KeyPress char_key(int code) { return KeyPress::character(static_cast<std::uint8_t>(code)); }

// Alt with a key: its character, letters in lower case.
KeyPress alt_key(std::uint8_t code) {
  if (code >= 'A' && code <= 'Z') code = static_cast<std::uint8_t>(code - 'A' + 'a');
  return {KeyPress::Kind::kNamed, code, NamedKey::kAltChar, kAlt};
}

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
  std::uint8_t bit;
};

// Keys that are modifier presses when pressed alone.
constexpr std::array<ModifierEntry, 15> kModifierKeys = {{
    {"Shift", kShift},
    {"Control", kCtrl},
    {"Alt", kAlt},
    {"AltGraph", kAlt},
    {"Meta", 0},
    {"OS", 0},
    {"Super", 0},
    {"Hyper", 0},
    {"Fn", 0},
    {"FnLock", 0},
    {"Symbol", 0},
    {"SymbolLock", 0},
    {"CapsLock", 0},
    {"NumLock", 0},
    {"ScrollLock", 0},
}};

// Keys that are no press of their own.
constexpr std::array<std::string_view, 5> kSilentKeys = {"Dead", "Process", "Compose",
                                                         "Unidentified", ""};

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
    return std::nullopt;
  }
  if (key.size() != length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(key[i]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    value = (value << 6) | (next & 0x3Fu);
  }
  return value;
}

// The digit of a keypad digit key, by `code`.
std::optional<int> keypad_digit(std::string_view code) {
  constexpr std::string_view kPrefix = "Numpad";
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
  if (const auto digit = keypad_digit(code)) return static_cast<char>('0' + *digit);
  for (const CodeEntry& entry : kCodeCharacters) {
    if (entry.code == code) return entry.base;
  }
  return std::nullopt;
}

// Ctrl with a character key, as a console keyboard gives it: a control code, Ctrl+2 as a key of
// its own, or nothing.
std::optional<KeyPress> ctrl_key(char32_t key) {
  if (key >= 'A' && key <= 'Z') key += 'a' - 'A';
  if (key >= 'a' && key <= 'z') return char_key(static_cast<int>(key - 'a' + 1));
  switch (key) {
    case '[':
      return char_key(27);
    case '\\':
      return char_key(28);
    case ']':
      return char_key(29);
    case '6':
    case '^':
      return char_key(30);
    case '-':
    case '_':
      return char_key(31);
    case '2':
    case '@':
      return KeyPress::named(NamedKey::kCtrl2, kCtrl);
    case ' ':
      return char_key(' ');
    default:
      return std::nullopt;
  }
}

bool is_ascii_printable(char32_t c) { return c >= 0x20 && c < 0x7F; }

Outcome text(char32_t c) {
  const auto code = unicode_to_cp437(c);
  if (code && *code != 0) return press(char_key(*code));
  return {Outcome::Kind::kUnmappable};
}

// Enter, Escape, Tab and Backspace, which type control codes of their own.
std::optional<Outcome> control_key(std::string_view key, std::uint8_t mods) {
  const bool ctrl = (mods & kCtrl) != 0;
  const bool alt = (mods & kAlt) != 0;
  if (key == "Enter") return press(ctrl ? char_key(10) : alt ? alt_key(13) : char_key(13));
  if (key == "Escape") return press(alt ? alt_key(27) : char_key(27));
  if (key == "Backspace") return press(ctrl ? char_key(0x7F) : alt ? alt_key(8) : char_key(8));
  if (key == "Tab") {
    if (mods & kShift) {
      return press(KeyPress::named(NamedKey::kBackTab, static_cast<std::uint8_t>(mods & ~kShift)));
    }
    return press((ctrl || alt) ? KeyPress::named(NamedKey::kOther, mods) : char_key(9));
  }
  return std::nullopt;
}

}  // namespace

BrowserKeyOutcome BrowserKeys::translate(const BrowserKeyEvent& event) {
  return event.type == BrowserKeyEvent::Type::kDown ? key_down(event) : key_up(event);
}

BrowserKeyOutcome BrowserKeys::key_up(const BrowserKeyEvent& event) {
  if (event.key == "Alt" || event.key == "AltGraph") {
    const int code = alt_code_;
    alt_code_ = -1;
    if (code > 0) return press(char_key(code));
    return nothing();
  }
  if (event.code == "PrintScreen" || event.key == "PrintScreen") {
    const bool seen = print_screen_down_;
    print_screen_down_ = false;
    if (!seen) return press(KeyPress::named(NamedKey::kPrintScreen, event.modifiers));
  }
  return nothing();
}

BrowserKeyOutcome BrowserKeys::key_down(const BrowserKeyEvent& event) {
  const std::uint8_t mods = event.modifiers;
  const bool ctrl = (mods & kCtrl) != 0;
  const bool alt = (mods & kAlt) != 0;
  const std::string_view key = event.key;

  // Digits on the keypad with Alt held make up a character code; any other key abandons it.
  if (alt && !ctrl) {
    if (const auto digit = keypad_digit(event.code)) {
      alt_code_ = ((alt_code_ < 0 ? 0 : alt_code_) * 10 + *digit) % 256;
      return nothing();
    }
  }
  if (key != "Alt" && key != "AltGraph") alt_code_ = -1;

  if (key == "Pause" || key == "Cancel" || event.code == "Pause") {
    return press(ctrl ? KeyPress::named(NamedKey::kBreak, kCtrl)
                      : KeyPress::named(NamedKey::kOther, mods));
  }
  if (key == "ScrollLock" && ctrl) return press(KeyPress::named(NamedKey::kBreak, kCtrl));
  if (key == "PrintScreen" || event.code == "PrintScreen") {
    print_screen_down_ = true;
    return press(KeyPress::named(NamedKey::kPrintScreen, mods));
  }
  if (const auto* modifier = find_entry(kModifierKeys, key)) {
    if (event.repeat) return nothing();
    if (modifier->bit == kAlt) alt_code_ = -1;
    return press(KeyPress::modifier(modifier->bit));
  }
  for (const std::string_view silent : kSilentKeys) {
    if (key == silent) return nothing();
  }
  if (const auto* named = find_entry(kNamedKeys, key)) {
    return press(KeyPress::named(named->named, mods));
  }
  if (const auto control = control_key(key, mods)) return *control;

  const auto typed = single_character(key);
  if (!typed) return press(KeyPress::named(NamedKey::kOther, mods));  // F13, media keys
  const auto standard = standard_layout_character(event.code);

  // AltGr typed text, whatever Ctrl and Alt the system reports with it.
  if (event.alt_graph || (!ctrl && !alt)) return text(*typed);

  if (ctrl) {
    const char32_t base =
        is_ascii_printable(*typed) ? *typed : static_cast<char32_t>(standard.value_or('\0'));
    const auto ctrl_press = ctrl_key(base);
    if (ctrl_press && !alt) return press(*ctrl_press);
    return press(KeyPress::named(NamedKey::kOther, mods));
  }
  // Alt: the key itself, whatever Shift or the layout made of it.
  char32_t base = *typed;
  if (*typed >= 'A' && *typed <= 'Z') {
    base = *typed - 'A' + 'a';
  } else if (!(*typed >= 'a' && *typed <= 'z') && standard) {
    base = static_cast<char32_t>(*standard);
  }
  const auto c = unicode_to_cp437(base);
  return press(c && *c >= 0x20 ? alt_key(*c) : KeyPress::named(NamedKey::kOther, mods));
}

}  // namespace platform
