#include "platform/windows/console_keys.h"

#include <windows.h>

#include <array>
#include <optional>
#include <utility>

#include "platform/pc_keyboard.h"

namespace platform {
namespace {

using Outcome = KeyOutcome;

Outcome press(KeyPress p) { return {Outcome::Kind::kPress, p}; }
Outcome nothing() { return {}; }
// A character with no code page 437 form.
Outcome typed_or_unmappable(std::optional<KeyPress> p) {
  return p ? press(*p) : Outcome{Outcome::Kind::kUnmappable};
}

std::uint8_t modifiers_of(std::uint32_t control) {
  std::uint8_t mods = 0;
  if (control & SHIFT_PRESSED) mods |= kShift;
  if (control & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) mods |= kCtrl;
  if (control & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) mods |= kAlt;
  return mods;
}

template <typename Value>
struct Entry {
  std::uint16_t virtual_key;
  Value value;
};

template <typename Value, std::size_t N>
std::optional<Value> find(const std::array<Entry<Value>, N>& table, std::uint16_t virtual_key) {
  for (const Entry<Value>& entry : table) {
    if (entry.virtual_key == virtual_key) return entry.value;
  }
  return std::nullopt;
}

// Keys that yield no character, by their virtual key. The keypad's keys without Num Lock come
// as these too.
constexpr std::array<Entry<NamedKey>, 23> kNamedKeys = {{
    {VK_UP, NamedKey::kUp},         {VK_DOWN, NamedKey::kDown},     {VK_LEFT, NamedKey::kLeft},
    {VK_RIGHT, NamedKey::kRight},   {VK_HOME, NamedKey::kHome},     {VK_END, NamedKey::kEnd},
    {VK_PRIOR, NamedKey::kPageUp},  {VK_NEXT, NamedKey::kPageDown}, {VK_INSERT, NamedKey::kInsert},
    {VK_DELETE, NamedKey::kDelete}, {VK_F1, NamedKey::kF1},         {VK_F2, NamedKey::kF2},
    {VK_F3, NamedKey::kF3},         {VK_F4, NamedKey::kF4},         {VK_F5, NamedKey::kF5},
    {VK_F6, NamedKey::kF6},         {VK_F7, NamedKey::kF7},         {VK_F8, NamedKey::kF8},
    {VK_F9, NamedKey::kF9},         {VK_F10, NamedKey::kF10},       {VK_F11, NamedKey::kF11},
    {VK_F12, NamedKey::kF12},       {VK_APPS, NamedKey::kOther},
}};

constexpr std::array<Entry<ModifierKey>, 13> kModifierKeys = {{
    {VK_SHIFT, ModifierKey::kShiftKey},
    {VK_LSHIFT, ModifierKey::kShiftKey},
    {VK_RSHIFT, ModifierKey::kShiftKey},
    {VK_CONTROL, ModifierKey::kCtrlKey},
    {VK_LCONTROL, ModifierKey::kCtrlKey},
    {VK_RCONTROL, ModifierKey::kCtrlKey},
    {VK_MENU, ModifierKey::kAltKey},
    {VK_LMENU, ModifierKey::kAltKey},
    {VK_RMENU, ModifierKey::kAltKey},
    {VK_LWIN, ModifierKey::kSuper},
    {VK_RWIN, ModifierKey::kSuper},
    {VK_CAPITAL, ModifierKey::kCapsLock},
    {VK_NUMLOCK, ModifierKey::kNumLock},
}};

constexpr std::array<Entry<ControlKey>, 4> kControlKeys = {{
    {VK_RETURN, ControlKey::kEnter},
    {VK_ESCAPE, ControlKey::kEscape},
    {VK_TAB, ControlKey::kTab},
    {VK_BACK, ControlKey::kBackspace},
}};

// The keypad's keys with Num Lock, and keypad 5 without it.
constexpr std::array<Entry<KeypadKey>, 17> kKeypadKeys = {{
    {VK_NUMPAD0, KeypadKey::k0},
    {VK_NUMPAD1, KeypadKey::k1},
    {VK_NUMPAD2, KeypadKey::k2},
    {VK_NUMPAD3, KeypadKey::k3},
    {VK_NUMPAD4, KeypadKey::k4},
    {VK_NUMPAD5, KeypadKey::k5},
    {VK_NUMPAD6, KeypadKey::k6},
    {VK_NUMPAD7, KeypadKey::k7},
    {VK_NUMPAD8, KeypadKey::k8},
    {VK_NUMPAD9, KeypadKey::k9},
    {VK_DECIMAL, KeypadKey::kDecimal},
    {VK_DIVIDE, KeypadKey::kDivide},
    {VK_MULTIPLY, KeypadKey::kMultiply},
    {VK_SUBTRACT, KeypadKey::kSubtract},
    {VK_ADD, KeypadKey::kAdd},
    {VK_SEPARATOR, KeypadKey::kSeparator},
    {VK_CLEAR, KeypadKey::kBegin},
}};

// The key's place on the standard layout, from its virtual key.
constexpr std::array<Entry<char>, 12> kStandardPunctuation = {{
    {VK_OEM_MINUS, '-'},
    {VK_OEM_PLUS, '='},
    {VK_OEM_4, '['},
    {VK_OEM_6, ']'},
    {VK_OEM_5, '\\'},
    {VK_OEM_102, '\\'},
    {VK_OEM_1, ';'},
    {VK_OEM_7, '\''},
    {VK_OEM_3, '`'},
    {VK_OEM_COMMA, ','},
    {VK_OEM_PERIOD, '.'},
    {VK_OEM_2, '/'},
}};

char32_t standard_character(std::uint16_t vk) {
  if (vk >= 'A' && vk <= 'Z') return static_cast<char32_t>(vk - 'A' + 'a');
  if ((vk >= '0' && vk <= '9') || vk == VK_SPACE) return vk;
  return static_cast<char32_t>(find(kStandardPunctuation, vk).value_or('\0'));
}

// A key of the numeric keypad that stands for a digit, with Num Lock on (VK_NUMPAD0 to 9) or
// off (the cursor keys it doubles as, which are not enhanced keys).
bool keypad_digit_key(const ConsoleKeyEvent& event) {
  if (event.virtual_key >= VK_NUMPAD0 && event.virtual_key <= VK_NUMPAD9) return true;
  if (event.control & ENHANCED_KEY) return false;
  switch (event.virtual_key) {
    case VK_INSERT:
    case VK_END:
    case VK_DOWN:
    case VK_NEXT:
    case VK_LEFT:
    case VK_CLEAR:
    case VK_RIGHT:
    case VK_HOME:
    case VK_UP:
    case VK_PRIOR:
      return true;
    default:
      return false;
  }
}

}  // namespace

KeyOutcome ConsoleKeys::translate(const ConsoleKeyEvent& event) {
  const KeyOutcome outcome = event.down ? key_down(event) : key_up(event);
  // The modifiers held are what the record says, every time: a release the console never
  // delivered (the focus left with the key down) costs no later press. The modifier key of the
  // record itself is down after its key-down and up after its key-up, whatever the state says.
  std::uint8_t held = modifiers_of(event.control);
  if (const auto key = find(kModifierKeys, event.virtual_key)) {
    const std::uint8_t bit = modifier_alone(*key).modifiers;
    held = static_cast<std::uint8_t>(event.down ? held | bit : held & ~bit);
  }
  held_ = held;
  return outcome;
}

KeyOutcome ConsoleKeys::key_up(const ConsoleKeyEvent& event) {
  if (const auto key = find(kModifierKeys, event.virtual_key)) {
    const std::uint8_t bit = modifier_alone(*key).modifiers;
    held_ = static_cast<std::uint8_t>(held_ & ~bit);
    if (bit == kAlt) {
      const bool composed = alt_code_;
      alt_code_ = false;
      // The character the console composed from the keypad digits comes with Alt's release.
      if (composed && event.text != 0) return typed_or_unmappable(typed_text(event.text));
    }
    return nothing();
  }
  if (event.virtual_key == VK_SNAPSHOT) {
    const bool seen = print_screen_down_;
    print_screen_down_ = false;
    if (!seen) return press(KeyPress::named(NamedKey::kPrintScreen, modifiers_of(event.control)));
  }
  return nothing();
}

KeyOutcome ConsoleKeys::key_down(const ConsoleKeyEvent& event) {
  const std::uint8_t mods = modifiers_of(event.control);
  const bool ctrl = (mods & kCtrl) != 0;
  const bool alt = (mods & kAlt) != 0;
  const std::uint16_t vk = event.virtual_key;

  if (vk == VK_SCROLL) return press(lock_or_break(ModifierKey::kScrollLock, mods));
  // A character beyond the Basic Multilingual Plane comes as two records, its surrogates; the
  // pair is one character. A first half without its second is dropped.
  const char16_t text = event.text;
  if (text >= 0xD800 && text <= 0xDBFF) {
    high_surrogate_ = text;
    return nothing();
  }
  const char16_t high = std::exchange(high_surrogate_, char16_t{0});
  if (text >= 0xDC00 && text <= 0xDFFF) {
    if (high == 0) return typed_or_unmappable(std::nullopt);
    const char32_t whole = 0x10000 + ((static_cast<char32_t>(high) - 0xD800) << 10) +
                           (static_cast<char32_t>(text) - 0xDC00);
    return typed_or_unmappable(typed_text(whole));
  }
  if (const auto key = find(kModifierKeys, vk)) {
    const KeyPress alone = modifier_alone(*key);
    // A modifier held down repeats its key-down: only the first is a press.
    if (alone.modifiers != 0 && (held_ & alone.modifiers)) return nothing();
    held_ = static_cast<std::uint8_t>(held_ | alone.modifiers);
    if (alone.modifiers == kAlt) alt_code_ = false;
    return press(alone);
  }
  if (alt && !ctrl && keypad_digit_key(event)) {
    alt_code_ = true;
    return nothing();
  }
  // The console's Ctrl+Break is VK_CANCEL with Ctrl; Pause alone is a key without a character.
  if (vk == VK_CANCEL || vk == VK_PAUSE) return press(pause_key(mods));
  if (vk == VK_SNAPSHOT) {
    print_screen_down_ = true;
    return press(KeyPress::named(NamedKey::kPrintScreen, mods));
  }
  if (const auto named = find(kNamedKeys, vk)) return press(KeyPress::named(*named, mods));
  if (const auto control = find(kControlKeys, vk)) return press(control_key(*control, mods));
  if (const auto keypad = find(kKeypadKeys, vk))
    return typed_or_unmappable(keypad_key(*keypad, mods));
  if (vk >= VK_F13 && vk <= VK_F24) return press(KeyPress::named(NamedKey::kOther, mods));

  // A key that typed nothing of its own: a dead key, whose character comes with the next key,
  // or a key the layout leaves empty.
  if (!ctrl && !alt && event.text == 0) return nothing();

  CharacterKey key;
  // With Ctrl (but AltGr) the console gives a control code for the character: not the key's.
  key.alt_graph = ctrl && alt && event.text != 0;
  key.typed = (ctrl && !key.alt_graph) ? 0 : event.text;
  char32_t unshifted = event.base;
  if (unshifted >= 'A' && unshifted <= 'Z') unshifted += 'a' - 'A';
  key.unshifted = unshifted;
  key.standard = standard_character(vk);
  key.modifiers = mods;
  if (key.typed == 0 && key.unshifted == 0 && key.standard == 0) {
    // A key that says nothing of itself: a media key, or one the layout leaves empty.
    return press(KeyPress::named(NamedKey::kOther, mods));
  }
  return typed_or_unmappable(character_key(key));
}

}  // namespace platform
