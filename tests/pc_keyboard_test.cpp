/*
 * Checks how a host's key reports become KeyPress values: characters, control and keypad keys,
 * modifiers pressed alone, and character codes typed on the keypad with Alt held. Most tests run a
 * table of cases through one function, with ch() and other() to shorten the expected values. The
 * tables for character and control keys compare both the described text, which makes a failure
 * readable, and the values themselves. Only AltKeypadCode keeps state between calls, so its test
 * depends on the order of its steps.
 */
#include "platform/pc_keyboard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/key_description.h"

namespace platform {
namespace {

// An empty optional means that the key gives no press at all, which differs from a press of
// kOther.
std::string show(const std::optional<KeyPress>& press) {
  return press ? describe(*press) : "no press";
}

// Characters are shown as code numbers, since a char32_t such as the euro sign has no plain char
// to print.
std::string show(const CharacterKey& key) {
  const auto code = [](char32_t c) { return std::to_string(static_cast<unsigned>(c)); };
  std::string text = "typed=" + code(key.typed) + " unshifted=" + code(key.unshifted) +
                     " standard=" + code(key.standard) + " mods=" + std::to_string(key.modifiers);
  if (key.alt_graph) text += " AltGr";
  return text;
}

// Takes an int so that cases can pass a letter or a code such as 0x82; the cast keeps only the low
// eight bits.
KeyPress ch(int c) { return KeyPress::character(static_cast<std::uint8_t>(c)); }
// A key press without a code of its own, which still reports the modifiers held.
KeyPress other(std::uint8_t mods) { return KeyPress::named(NamedKey::kOther, mods); }

// The rules each host's character keys go through, by what the host could tell of the key.
TEST(PcKeyboardTest, CharacterKeys) {
  struct Case {
    CharacterKey key;
    std::optional<KeyPress> expected;
  };
  const std::vector<Case> cases = {
      // Text, plain, with Shift and with AltGr, whatever Ctrl and Alt say then.
      {{.typed = 'a'}, ch('a')},
      {{.typed = 'A', .unshifted = 'a', .modifiers = kShift}, ch('A')},
      {{.typed = U'é', .standard = '2'}, ch(0x82)},
      {{.typed = '@', .standard = 'q', .modifiers = kCtrl | kAlt, .alt_graph = true}, ch('@')},
      {{.typed = U'€'}, std::nullopt},
      {{.typed = U'§', .standard = '`'}, KeyPress::text(0x15)},  // text, not Ctrl+U
      {{.typed = U'♥', .modifiers = kShift}, KeyPress::text(0x03)},
      {{.typed = U'€', .modifiers = kCtrl | kAlt, .alt_graph = true}, std::nullopt},
      // Ctrl, by the layout's character where it is ASCII, else by the key's standard place.
      {{.typed = 'a', .modifiers = kCtrl}, ch(1)},
      {{.typed = 'T', .modifiers = kCtrl | kShift}, ch(20)},
      {{.typed = 'a', .unshifted = 'a', .standard = 'q', .modifiers = kCtrl}, ch(1)},
      {{.typed = U'ф', .standard = 'a', .modifiers = kCtrl}, ch(1)},
      {{.typed = '{', .unshifted = '[', .modifiers = kCtrl | kShift}, ch(27)},
      {{.typed = '\\', .modifiers = kCtrl}, ch(28)},
      {{.typed = ']', .modifiers = kCtrl}, ch(29)},
      {{.typed = '^', .standard = '6', .modifiers = kCtrl | kShift}, ch(30)},
      {{.typed = '_', .modifiers = kCtrl | kShift}, ch(31)},
      {{.typed = ' ', .modifiers = kCtrl}, ch(' ')},
      {{.typed = '2', .modifiers = kCtrl}, KeyPress::named(NamedKey::kCtrl2, kCtrl)},
      {{.typed = '@', .modifiers = kCtrl | kShift}, KeyPress::named(NamedKey::kCtrl2, kCtrl)},
      {{.typed = '1', .modifiers = kCtrl}, other(kCtrl)},
      {{.typed = 'a', .modifiers = kCtrl | kAlt}, other(kCtrl | kAlt)},
      // Alt, with the key itself: the letter in lower case, else the standard place.
      {{.typed = 'X', .modifiers = kAlt | kShift}, KeyPress::alt('x')},
      {{.typed = 'a', .unshifted = 'a', .standard = 'q', .modifiers = kAlt}, KeyPress::alt('a')},
      {{.typed = U'å', .standard = 'a', .modifiers = kAlt}, KeyPress::alt('a')},
      {{.typed = '!', .standard = '1', .modifiers = kAlt | kShift}, KeyPress::alt('1')},
      {{.typed = U'é', .modifiers = kAlt}, KeyPress::alt(0x82)},
      {{.typed = U'€', .modifiers = kAlt}, other(kAlt)},
      {{.modifiers = kAlt}, other(kAlt)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(show(character_key(c.key)), show(c.expected)) << show(c.key);
    // Compares the values directly too, so a difference that the described text does not show
    // still fails.
    EXPECT_EQ(character_key(c.key), c.expected) << show(c.key);
  }
}

// Ctrl changes the code of Enter from 13 to 10 and of Backspace from 8 to 0x7F, but leaves Escape
// at 27. Alt keeps the plain code and marks the press as Alt. Shift+Tab becomes kBackTab, which
// already implies Shift, so only Alt remains among its modifiers.
TEST(PcKeyboardTest, ControlKeysWithEveryModifier) {
  struct Case {
    ControlKey key;
    std::uint8_t mods;
    KeyPress expected;
  };
  const std::vector<Case> cases = {
      {ControlKey::kEnter, 0, ch(13)},
      {ControlKey::kEnter, kCtrl, ch(10)},
      {ControlKey::kEnter, kAlt, KeyPress::alt(13)},
      {ControlKey::kEscape, 0, ch(27)},
      {ControlKey::kEscape, kCtrl, ch(27)},
      {ControlKey::kEscape, kAlt, KeyPress::alt(27)},
      {ControlKey::kBackspace, 0, ch(8)},
      {ControlKey::kBackspace, kCtrl, ch(0x7F)},
      {ControlKey::kBackspace, kAlt, KeyPress::alt(8)},
      {ControlKey::kTab, 0, ch(9)},
      {ControlKey::kTab, kShift, KeyPress::named(NamedKey::kBackTab)},
      {ControlKey::kTab, kShift | kAlt, KeyPress::named(NamedKey::kBackTab, kAlt)},
      {ControlKey::kTab, kCtrl, other(kCtrl)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describe(control_key(c.key, c.mods)), describe(c.expected))
        << "key " << static_cast<int>(c.key) << " mods " << static_cast<int>(c.mods);
    EXPECT_EQ(control_key(c.key, c.mods), c.expected);
  }
}

TEST(PcKeyboardTest, AltAddedToAKeyAlreadyDecoded) {
  EXPECT_EQ(with_alt(ch('X')), KeyPress::alt('x'));
  EXPECT_EQ(with_alt(ch(13)), KeyPress::alt(13));
  EXPECT_EQ(with_alt(ch(8)), KeyPress::alt(8));
  // Code 1 already stands for Ctrl+A, so adding Alt gives kOther with both modifiers. Codes 13 and
  // 8 are taken as Enter and Backspace instead, although Ctrl+M and Ctrl+H share them.
  EXPECT_EQ(with_alt(ch(1)), other(kCtrl | kAlt));  // Ctrl+Alt+A
  EXPECT_EQ(with_alt(KeyPress::named(NamedKey::kLeft, kCtrl)),
            KeyPress::named(NamedKey::kLeft, kCtrl | kAlt));
  // A modifier pressed alone comes back unchanged.
  EXPECT_EQ(with_alt(KeyPress::modifier(kShift)), KeyPress::modifier(kShift));
}

TEST(PcKeyboardTest, ModifierLockAndBreakKeys) {
  EXPECT_EQ(modifier_alone(ModifierKey::kShiftKey), KeyPress::modifier(kShift));
  EXPECT_EQ(modifier_alone(ModifierKey::kCtrlKey), KeyPress::modifier(kCtrl));
  // All three of these keys count as Alt when pressed alone.
  for (const ModifierKey alt : {ModifierKey::kAltKey, ModifierKey::kAltGraph, ModifierKey::kMeta}) {
    EXPECT_EQ(modifier_alone(alt), KeyPress::modifier(kAlt)) << static_cast<int>(alt);
  }
  // Keys that are none of Shift, Ctrl and Alt still give a press, but with no modifier in it.
  for (const ModifierKey none : {ModifierKey::kSuper, ModifierKey::kHyper, ModifierKey::kCapsLock,
                                 ModifierKey::kNumLock, ModifierKey::kOther}) {
    EXPECT_EQ(modifier_alone(none), KeyPress::modifier(0)) << static_cast<int>(none);
  }
  const KeyPress ctrl_break = KeyPress::named(NamedKey::kBreak, kCtrl);
  // Scroll Lock is Break only while Ctrl is held; Num Lock with Ctrl is not.
  EXPECT_EQ(lock_or_break(ModifierKey::kScrollLock, kCtrl), ctrl_break);
  EXPECT_EQ(lock_or_break(ModifierKey::kScrollLock, 0), KeyPress::modifier(0));
  EXPECT_EQ(lock_or_break(ModifierKey::kNumLock, kCtrl), KeyPress::modifier(0));
  // Shift is dropped here, so Break looks the same whichever key and extra modifier made it.
  EXPECT_EQ(pause_key(kCtrl | kShift), ctrl_break);
  EXPECT_EQ(pause_key(kShift), other(kShift));
}

TEST(PcKeyboardTest, KeypadKeys) {
  struct Case {
    KeypadKey key;
    std::uint8_t mods;
    KeyPress expected;
  };
  // Enter gives the same codes as the main Enter key, and Ctrl with minus gives 31, the code of
  // Ctrl+_. Keys that move or edit become named keys that keep their modifiers.
  const std::vector<Case> cases = {
      {KeypadKey::k7, 0, ch('7')},
      {KeypadKey::kSeparator, 0, ch(',')},
      {KeypadKey::kEnter, 0, ch(13)},
      {KeypadKey::kEnter, kCtrl, ch(10)},
      {KeypadKey::kSubtract, kCtrl, ch(31)},
      {KeypadKey::k1, kAlt, KeyPress::alt('1')},
      {KeypadKey::kLeft, 0, KeyPress::named(NamedKey::kLeft)},
      {KeypadKey::kDelete, kCtrl, KeyPress::named(NamedKey::kDelete, kCtrl)},
      {KeypadKey::kBegin, 0, other(0)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(show(keypad_key(c.key, c.mods)), describe(c.expected))
        << "keypad key " << static_cast<int>(c.key) << " mods " << static_cast<int>(c.mods);
  }
  EXPECT_EQ(keypad_character(KeypadKey::kDivide), '/');
  // A key that moves the cursor has no character, which is reported as an empty optional.
  EXPECT_EQ(keypad_character(KeypadKey::kHome), std::nullopt);
}

TEST(PcKeyboardTest, AltKeypadCodeTypesOnRelease) {
  AltKeypadCode code;
  EXPECT_EQ(code.release(), std::nullopt);  // Alt alone
  // The digits build a decimal number: 1, then 13, then 130.
  for (const int d : {1, 3, 0}) code.digit(d);
  EXPECT_EQ(code.release(), ch(130));
  EXPECT_EQ(code.release(), std::nullopt);  // once
  for (const int d : {2, 5, 7}) code.digit(d);
  // 257 - 256 = 1. It must be text, because ch(1) would mean Ctrl+A.
  EXPECT_EQ(code.release(), KeyPress::text(1));  // modulo 256, and typed as text
  // A code of zero types nothing, just as when no digit was entered.
  code.digit(0);
  EXPECT_EQ(code.release(), std::nullopt);
  code.digit(6);
  // Abandoning drops the digits entered so far, so the release that follows finds no code.
  code.abandon();
  EXPECT_EQ(code.release(), std::nullopt);
}

}  // namespace
}  // namespace platform
