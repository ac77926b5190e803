#include "platform/windows/console_keys.h"

#include <windows.h>

#include <array>
#include <optional>

#include "platform/terminal/cp437.h"

namespace platform {
namespace {

using Outcome = ConsoleKeyOutcome;

Outcome press(KeyPress p) { return {Outcome::Kind::kPress, p}; }
Outcome nothing() { return {}; }

KeyPress char_key(int code) { return KeyPress::character(static_cast<std::uint8_t>(code)); }

// Alt with a key: its character, letters in lower case.
KeyPress alt_key(std::uint8_t code) {
  if (code >= 'A' && code <= 'Z') code = static_cast<std::uint8_t>(code - 'A' + 'a');
  return {KeyPress::Kind::kNamed, code, NamedKey::kAltChar, kAlt};
}

std::uint8_t modifiers_of(std::uint32_t control) {
  std::uint8_t mods = 0;
  if (control & SHIFT_PRESSED) mods |= kShift;
  if (control & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) mods |= kCtrl;
  if (control & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) mods |= kAlt;
  return mods;
}

struct NamedEntry {
  std::uint16_t virtual_key;
  NamedKey named;
};

// Keys that yield no character, by their virtual key.
constexpr std::array<NamedEntry, 24> kNamedKeys = {{
    {VK_UP, NamedKey::kUp},         {VK_DOWN, NamedKey::kDown},     {VK_LEFT, NamedKey::kLeft},
    {VK_RIGHT, NamedKey::kRight},   {VK_HOME, NamedKey::kHome},     {VK_END, NamedKey::kEnd},
    {VK_PRIOR, NamedKey::kPageUp},  {VK_NEXT, NamedKey::kPageDown}, {VK_INSERT, NamedKey::kInsert},
    {VK_DELETE, NamedKey::kDelete}, {VK_F1, NamedKey::kF1},         {VK_F2, NamedKey::kF2},
    {VK_F3, NamedKey::kF3},         {VK_F4, NamedKey::kF4},         {VK_F5, NamedKey::kF5},
    {VK_F6, NamedKey::kF6},         {VK_F7, NamedKey::kF7},         {VK_F8, NamedKey::kF8},
    {VK_F9, NamedKey::kF9},         {VK_F10, NamedKey::kF10},       {VK_F11, NamedKey::kF11},
    {VK_F12, NamedKey::kF12},       {VK_CLEAR, NamedKey::kOther},   {VK_APPS, NamedKey::kOther},
}};

std::optional<NamedKey> named_key(std::uint16_t virtual_key) {
  for (const NamedEntry& entry : kNamedKeys) {
    if (entry.virtual_key == virtual_key) return entry.named;
  }
  return std::nullopt;
}

// The modifier bit of a modifier key; 0 for the locks and the system keys, which are presses
// without a bit. None for any other key.
std::optional<std::uint8_t> modifier_key(std::uint16_t virtual_key) {
  switch (virtual_key) {
    case VK_SHIFT:
    case VK_LSHIFT:
    case VK_RSHIFT:
      return kShift;
    case VK_CONTROL:
    case VK_LCONTROL:
    case VK_RCONTROL:
      return kCtrl;
    case VK_MENU:
    case VK_LMENU:
    case VK_RMENU:
      return kAlt;
    case VK_LWIN:
    case VK_RWIN:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
      return 0;
    default:
      return std::nullopt;
  }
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

// The key's own character: its letter or digit, else what the layout says.
char32_t base_character(const ConsoleKeyEvent& event) {
  const std::uint16_t vk = event.virtual_key;
  if (vk >= 'A' && vk <= 'Z') return static_cast<char32_t>(vk - 'A' + 'a');
  if (vk >= '0' && vk <= '9') return vk;
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) return static_cast<char32_t>('0' + vk - VK_NUMPAD0);
  char32_t base = event.base;
  if (base >= 'A' && base <= 'Z') base += 'a' - 'A';
  return base;
}

// Ctrl with a character key, as a console keyboard gives it: a control code, Ctrl+2 as a key of
// its own, or nothing.
std::optional<KeyPress> ctrl_key(char32_t key) {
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

Outcome text(char32_t c) {
  const auto code = unicode_to_cp437(c);
  if (code && *code != 0) return press(char_key(*code));
  return {Outcome::Kind::kUnmappable};
}

// Enter, Escape, Tab and Backspace, which type control codes of their own.
std::optional<Outcome> control_key(std::uint16_t vk, std::uint8_t mods) {
  const bool ctrl = (mods & kCtrl) != 0;
  const bool alt = (mods & kAlt) != 0;
  switch (vk) {
    case VK_RETURN:
      return press(ctrl ? char_key(10) : alt ? alt_key(13) : char_key(13));
    case VK_ESCAPE:
      return press(alt ? alt_key(27) : char_key(27));
    case VK_BACK:
      return press(ctrl ? char_key(0x7F) : alt ? alt_key(8) : char_key(8));
    case VK_TAB:
      if (mods & kShift) {
        return press(
            KeyPress::named(NamedKey::kBackTab, static_cast<std::uint8_t>(mods & ~kShift)));
      }
      return press((ctrl || alt) ? KeyPress::named(NamedKey::kOther, mods) : char_key(9));
    default:
      return std::nullopt;
  }
}

}  // namespace

ConsoleKeyOutcome ConsoleKeys::translate(const ConsoleKeyEvent& event) {
  return event.down ? key_down(event) : key_up(event);
}

ConsoleKeyOutcome ConsoleKeys::key_up(const ConsoleKeyEvent& event) {
  if (const auto bit = modifier_key(event.virtual_key)) {
    held_ = static_cast<std::uint8_t>(held_ & ~*bit);
    if (*bit == kAlt) {
      const bool composed = alt_code_;
      alt_code_ = false;
      // The character the console composed from the keypad digits comes with Alt's release.
      if (composed && event.text != 0) return text(event.text);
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

ConsoleKeyOutcome ConsoleKeys::key_down(const ConsoleKeyEvent& event) {
  const std::uint8_t mods = modifiers_of(event.control);
  const bool ctrl = (mods & kCtrl) != 0;
  const bool alt = (mods & kAlt) != 0;
  const std::uint16_t vk = event.virtual_key;

  if (const auto bit = modifier_key(vk)) {
    // A modifier held down repeats its key-down: only the first is a press.
    if (*bit != 0 && (held_ & *bit)) return nothing();
    held_ = static_cast<std::uint8_t>(held_ | *bit);
    if (*bit == kAlt) alt_code_ = false;
    if (vk == VK_SCROLL && ctrl) return press(KeyPress::named(NamedKey::kBreak, kCtrl));
    return press(KeyPress::modifier(*bit));
  }
  if (alt && !ctrl && keypad_digit_key(event)) {
    alt_code_ = true;
    return nothing();
  }
  if (vk == VK_CANCEL) return press(KeyPress::named(NamedKey::kBreak, kCtrl));
  if (vk == VK_PAUSE) {
    return press(ctrl ? KeyPress::named(NamedKey::kBreak, kCtrl)
                      : KeyPress::named(NamedKey::kOther, mods));
  }
  if (vk == VK_SNAPSHOT) {
    print_screen_down_ = true;
    return press(KeyPress::named(NamedKey::kPrintScreen, mods));
  }
  if (const auto named = named_key(vk)) return press(KeyPress::named(*named, mods));
  if (const auto control = control_key(vk, mods)) return *control;

  // Typed text, and AltGr text, which the console reports with Ctrl and Alt held.
  if (event.text != 0 && (!ctrl || alt) && (!alt || ctrl)) return text(event.text);

  const char32_t base = base_character(event);
  if (base == 0) return press(KeyPress::named(NamedKey::kOther, mods));
  if (ctrl) {
    const auto ctrl_press = ctrl_key(base);
    if (ctrl_press && !alt) return press(*ctrl_press);
    return press(KeyPress::named(NamedKey::kOther, mods));
  }
  if (alt) {
    const auto c = unicode_to_cp437(base);
    return press(c && *c >= 0x20 ? alt_key(*c) : KeyPress::named(NamedKey::kOther, mods));
  }
  return press(KeyPress::named(NamedKey::kOther, mods));
}

}  // namespace platform
