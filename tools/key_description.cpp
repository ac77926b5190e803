/*
 * Turns a key press into words by its kind: characters and text show their code, named keys go
 * through a name table, and the outcome overload hands an actual press to the press overload.
 */
#include "tools/key_description.h"

#include <array>

namespace platform {
namespace {

// Indexed by the numeric value of NamedKey, so the order here must follow that enum.
constexpr std::array<const char*, 29> kNames = {
    "None", "Up",  "Down", "Left",    "Right", "Home",  "End", "PgUp",    "PgDn", "Ins",
    "Del",  "F1",  "F2",   "F3",      "F4",    "F5",    "F6",  "F7",      "F8",   "F9",
    "F10",  "F11", "F12",  "BackTab", "Break", "PrtSc", "2",   "AltChar", "Other"};

std::string modifier_prefix(std::uint8_t mods) {
  std::string text;
  if (mods & kShift) text += "Shift+";
  if (mods & kCtrl) text += "Ctrl+";
  if (mods & kAlt) text += "Alt+";
  return text;
}

}  // namespace

std::string describe(const KeyPress& press) {
  switch (press.kind) {
    case KeyPress::Kind::kCharacter: {
      // Printable ASCII only: code 97 gives 'a' in quotes, while code 3 gives "char 3".
      if (press.code >= 0x20 && press.code < 0x7F) {
        return std::string("'") + static_cast<char>(press.code) + "'";
      }
      return "char " + std::to_string(press.code);
    }
    case KeyPress::Kind::kText:
      return "text " + std::to_string(press.code);
    case KeyPress::Kind::kModifier: {
      std::string text = modifier_prefix(press.modifiers);
      // Drops the trailing plus, so "Shift+Ctrl+" becomes "Shift+Ctrl alone"; pop_back on an empty
      // string is undefined.
      if (!text.empty()) text.pop_back();
      return text + " alone";
    }
    case KeyPress::Kind::kNamed:
      break;
  }
  // Must come before the table lookup, which would print "AltChar" instead of the character held
  // in code.
  if (press.key == NamedKey::kAltChar) {
    return modifier_prefix(press.modifiers) + static_cast<char>(press.code);
  }
  const auto index = static_cast<std::size_t>(press.key);
  const char* name = index < kNames.size() ? kNames[index] : "?";
  return modifier_prefix(press.modifiers) + name;
}

std::string describe(const KeyOutcome& outcome) {
  switch (outcome.kind) {
    case KeyOutcome::Kind::kNothing:
      return "nothing";
    case KeyOutcome::Kind::kUnmappable:
      return "unmappable";
    case KeyOutcome::Kind::kPress:
      return describe(outcome.press);
  }
  return "?";
}

}  // namespace platform
