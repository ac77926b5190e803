/*
 * Feeds single browser events, and short sequences of them, to BrowserKeys::translate and compares
 * the outcome with the key press the console should see. Each row is a Down, which event_of turns
 * into an event of the type wanted, so the same struct describes keydowns, keyups and text. The
 * table loops make a new translator for each row, so that no row depends on the one before.
 * Behaviour that carries over from one event to the next, such as a code typed with Alt held, goes
 * through presses_of, which keeps one translator for the whole sequence.
 */
#include "platform/web/browser_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/key_description.h"

namespace platform {
namespace {

using Kind = KeyOutcome::Kind;

// What the browser says of a key: `key` is the text or name the layout gives, `code` the key's
// place on the keyboard. The rows fill the fields by position and leave off the tail, so a new
// field belongs at the end, with a default.
struct Down {
  std::string key;
  std::string code;
  std::uint8_t mods = 0;
  bool alt_graph = false;
  bool repeat = false;
};

// Filled by position too: the order here must stay that of BrowserKeyEvent's own fields.
BrowserKeyEvent event_of(const Down& d, BrowserKeyEvent::Type type) {
  return {type, d.key, d.code, d.mods, d.alt_graph, d.repeat};
}

// Names the row in a failure message. The modifiers appear as the number their bits add up to, not
// by name.
std::string describe(const Down& d) {
  std::string text = "key=\"" + d.key + "\" code=" + d.code + " mods=" + std::to_string(d.mods);
  if (d.alt_graph) text += " AltGraph";
  if (d.repeat) text += " repeat";
  return text;
}

// Only the press is given, for every row of this table must give one; the loop wraps it in a
// kPress outcome before comparing.
struct Case {
  Down down;
  KeyPress expected;
};

// One keydown each, on a fresh translator.
TEST(BrowserKeysTest, KeyDownsBecomeTheConsolesKeys) {
  // Rows come in pairs that differ in one field, to show which field decides. Numpad1 with key "1"
  // is the character, with key "End" the named key: there the key's text counts, not its place.
  // With Ctrl a Latin letter gives its number in the alphabet, T being 20 with Shift or without,
  // while the Cyrillic letter has no such number and falls back on its place, KeyA, which gives 1.
  const std::vector<Case> cases = {
      // Typed text, by the layout's character.
      {{"a", "KeyA"}, KeyPress::character('a')},
      {{"A", "KeyA", kShift}, KeyPress::character('A')},
      {{"1", "Numpad1"}, KeyPress::character('1')},
      {{"+", "NumpadAdd"}, KeyPress::character('+')},
      {{" ", "Space"}, KeyPress::character(' ')},
      {{"é", "Digit2"}, KeyPress::character(0x82)},
      {{"ß", "Minus"}, KeyPress::character(0xE1)},
      // AltGr text, also where the system reports it as Ctrl+Alt.
      {{"@", "KeyQ", 0, true}, KeyPress::character('@')},
      {{"@", "KeyQ", kCtrl | kAlt, true}, KeyPress::character('@')},
      // Keys with control codes of their own.
      {{"Enter", "Enter"}, KeyPress::character(13)},
      {{"Enter", "NumpadEnter"}, KeyPress::character(13)},
      {{"Enter", "Enter", kCtrl}, KeyPress::character(10)},
      {{"Backspace", "Backspace"}, KeyPress::character(8)},
      {{"Backspace", "Backspace", kCtrl}, KeyPress::character(0x7F)},
      {{"Tab", "Tab"}, KeyPress::character(9)},
      {{"Tab", "Tab", kShift}, KeyPress::named(NamedKey::kBackTab)},
      {{"Escape", "Escape"}, KeyPress::character(27)},
      // Ctrl with a character key.
      {{"a", "KeyA", kCtrl}, KeyPress::character(1)},
      {{"T", "KeyT", kCtrl | kShift}, KeyPress::character(20)},
      {{"ф", "KeyA", kCtrl}, KeyPress::character(1)},  // a non-Latin layout: the key's place
      {{"[", "BracketLeft", kCtrl}, KeyPress::character(27)},
      {{"^", "Digit6", kCtrl | kShift}, KeyPress::character(30)},
      {{"2", "Digit2", kCtrl}, KeyPress::named(NamedKey::kCtrl2, kCtrl)},
      {{"1", "Digit1", kCtrl}, KeyPress::named(NamedKey::kOther, kCtrl)},
      {{"a", "KeyA", kCtrl | kAlt}, KeyPress::named(NamedKey::kOther, kCtrl | kAlt)},
      // Alt with a character key: the key itself.
      {{"x", "KeyX", kAlt}, KeyPress::alt('x')},
      {{"X", "KeyX", kAlt | kShift}, KeyPress::alt('x')},
      {{"!", "Digit1", kAlt | kShift}, KeyPress::alt('1')},
      {{"å", "KeyA", kAlt}, KeyPress::alt('a')},  // a layout where Alt types letters of its own
      {{"-", "Minus", kAlt}, KeyPress::alt('-')},
      {{"Enter", "Enter", kAlt}, {KeyPress::Kind::kNamed, 13, NamedKey::kAltChar, kAlt}},
      // Keys without a character, with the modifiers held.
      {{"ArrowLeft", "ArrowLeft"}, KeyPress::named(NamedKey::kLeft)},
      {{"ArrowLeft", "ArrowLeft", kCtrl}, KeyPress::named(NamedKey::kLeft, kCtrl)},
      {{"End", "Numpad1"}, KeyPress::named(NamedKey::kEnd)},  // keypad without Num Lock
      {{"Home", "Home"}, KeyPress::named(NamedKey::kHome)},
      {{"Insert", "Insert"}, KeyPress::named(NamedKey::kInsert)},
      {{"Delete", "Delete"}, KeyPress::named(NamedKey::kDelete)},
      {{"F1", "F1"}, KeyPress::named(NamedKey::kF1)},
      {{"F12", "F12", kShift}, KeyPress::named(NamedKey::kF12, kShift)},
      {{"F13", "F13"}, KeyPress::named(NamedKey::kOther)},
      {{"AudioVolumeUp", "AudioVolumeUp"}, KeyPress::named(NamedKey::kOther)},
      // The break and print keys.
      {{"Pause", "Pause", kCtrl}, KeyPress::named(NamedKey::kBreak, kCtrl)},
      {{"Cancel", "Pause", kCtrl}, KeyPress::named(NamedKey::kBreak, kCtrl)},
      {{"ScrollLock", "ScrollLock", kCtrl}, KeyPress::named(NamedKey::kBreak, kCtrl)},
      {{"Pause", "Pause"}, KeyPress::named(NamedKey::kOther)},
      {{"PrintScreen", "PrintScreen", kCtrl}, KeyPress::named(NamedKey::kPrintScreen, kCtrl)},
      // Modifiers alone.
      {{"Shift", "ShiftLeft", kShift}, KeyPress::modifier(kShift)},
      {{"Control", "ControlRight", kCtrl}, KeyPress::modifier(kCtrl)},
      {{"Alt", "AltLeft", kAlt}, KeyPress::modifier(kAlt)},
      {{"AltGraph", "AltRight", 0, true}, KeyPress::modifier(kAlt)},
      {{"CapsLock", "CapsLock"}, KeyPress::modifier(0)},
      {{"Meta", "MetaLeft"}, KeyPress::modifier(0)},
  };
  for (const Case& c : cases) {
    // Several rows press Alt or Ctrl and never release them; a translator kept across rows would
    // carry that into the next.
    BrowserKeys keys;
    const KeyOutcome outcome = keys.translate(event_of(c.down, BrowserKeyEvent::Type::kDown));
    // The descriptions are compared first, so that a failure reads as keys; the check of the whole
    // outcome after it also covers the outcome's kind.
    EXPECT_EQ(describe(outcome), platform::describe(c.expected)) << describe(c.down);
    EXPECT_EQ(outcome, (KeyOutcome{Kind::kPress, c.expected})) << describe(c.down);
  }
}

// Text, from a key's own text or from the page's text input, is a character whatever its code;
// the keys themselves keep their codes.
TEST(BrowserKeysTest, TypedTextIsACharacterWhateverItsCode) {
  using Type = BrowserKeyEvent::Type;
  // Unlike Case, this holds a whole outcome, since some rows expect a refusal or no press. The
  // type is part of the row because a keydown and a text event take different paths to the same
  // character.
  struct TextCase {
    Type type;
    Down event;
    KeyOutcome expected;
  };
  // The press expected of typed text. The first two rows both have code 0x15: the section sign
  // typed is text, while Ctrl+U, the 21st letter, is the key with that control code.
  const auto typed = [](int c) {
    return KeyOutcome{Kind::kPress, KeyPress::text(static_cast<std::uint8_t>(c))};
  };
  const auto key = [](int c) {
    return KeyOutcome{Kind::kPress, KeyPress::character(static_cast<std::uint8_t>(c))};
  };
  // Text of two characters and empty text expect the default outcome, not kUnmappable, which is
  // for a single character the code page lacks. The accented letter, 0x82, is expected as an
  // ordinary character even from a text event, being no control code.
  const std::vector<TextCase> cases = {
      {Type::kDown, {"§", "Backquote"}, typed(0x15)},
      {Type::kDown, {"u", "KeyU", kCtrl}, key(0x15)},
      {Type::kDown, {"♥", "Digit3", kShift}, typed(0x03)},
      {Type::kDown, {"¶", "KeyR", kCtrl | kAlt, true}, typed(0x14)},  // AltGr
      {Type::kText, {"♪"}, typed(0x0D)},
      {Type::kText, {"←"}, typed(0x1B)},
      {Type::kText, {"◘", "", kCtrl}, typed(0x08)},  // text knows no modifiers
      {Type::kText, {"é"}, key(0x82)},
      {Type::kText, {"€"}, {Kind::kUnmappable}},
      {Type::kText, {"ab"}, {}},
      {Type::kText, {""}, {}},
  };
  for (const TextCase& c : cases) {
    BrowserKeys keys;
    EXPECT_EQ(keys.translate(event_of(c.event, c.type)), c.expected)
        << describe(c.event) << (c.type == Type::kText ? " as text" : "");
  }
}

// A modifier is silent here only because its repeat flag, the last field, is set: the same Shift
// row without it gives a modifier press in the first table. Dead keys and keys reported as Process
// or Unidentified bring no character of their own.
TEST(BrowserKeysTest, NoPressForReleasesDeadKeysAndHeldModifiers) {
  const std::vector<Down> silent = {
      {"Dead", "BracketLeft"},
      {"Process", "KeyA"},
      {"Unidentified", ""},
      {"Shift", "ShiftLeft", kShift, false, true},
      {"Control", "ControlLeft", kCtrl, false, true},
  };
  for (const Down& d : silent) {
    BrowserKeys keys;
    EXPECT_EQ(keys.translate(event_of(d, BrowserKeyEvent::Type::kDown)).kind, Kind::kNothing)
        << describe(d);
  }
  // The remaining checks share one translator. It sees the releases without any keydown before
  // them, and the repeated "a" without a first press, so the repeat must count on its own.
  BrowserKeys keys;
  EXPECT_EQ(keys.translate(event_of({"a", "KeyA"}, BrowserKeyEvent::Type::kUp)).kind,
            Kind::kNothing);
  EXPECT_EQ(keys.translate(event_of({"Shift", "ShiftLeft"}, BrowserKeyEvent::Type::kUp)).kind,
            Kind::kNothing);
  // A held character key repeats, as a console keyboard's does.
  EXPECT_EQ(keys.translate(event_of({"a", "KeyA", 0, false, true}, BrowserKeyEvent::Type::kDown)),
            (KeyOutcome{Kind::kPress, KeyPress::character('a')}));
}

// The characters take three, two and four bytes in UTF-8, so the refusal does not hang on one
// length. All come with the code KeyE, and none may fall back on it and type an "e", as Ctrl with
// a non-Latin letter falls back on its key's place.
TEST(BrowserKeysTest, TextWithoutCodePage437FormIsRefused) {
  BrowserKeys keys;
  for (const std::string text : {"€", "ł", "😀"}) {
    EXPECT_EQ(keys.translate(event_of({text, "KeyE"}, BrowserKeyEvent::Type::kDown)).kind,
              Kind::kUnmappable)
        << text;
  }
  // AltGr+E on a layout that reports AltGr as Ctrl+Alt.
  EXPECT_EQ(
      keys.translate(event_of({"€", "KeyE", kCtrl | kAlt, true}, BrowserKeyEvent::Type::kDown))
          .kind,
      Kind::kUnmappable);
}

// A sequence of events on one translator, and the outcomes that are presses.
std::vector<KeyPress> presses_of(
    const std::vector<std::pair<BrowserKeyEvent::Type, Down>>& events) {
  // Lives for the whole sequence, so that Alt held and the digits gathered reach the later events;
  // each call starts with nothing held.
  BrowserKeys keys;
  std::vector<KeyPress> presses;
  for (const auto& [type, down] : events) {
    const KeyOutcome outcome = keys.translate(event_of(down, type));
    // Refusals are dropped along with silent events, so a sequence checked this way cannot tell
    // kUnmappable from kNothing.
    if (outcome.kind == Kind::kPress) presses.push_back(outcome.press);
  }
  return presses;
}

constexpr auto kDown = BrowserKeyEvent::Type::kDown;
constexpr auto kUp = BrowserKeyEvent::Type::kUp;

// Each digit multiplies the code by ten and adds itself: 1, 13, 130 in the first sequence, and 257
// in the second, which leaves 1 modulo 256. The digits give no presses, only Alt going down and
// the code on its release, and a digit's keyup in between does not disturb the count. In the last
// sequence the second Alt would type code 6 on release if the "x" had not dropped the digit.
TEST(BrowserKeysTest, AltWithKeypadDigitsTypesThatCodeOnRelease) {
  // Its release is written out in each sequence instead, with no modifiers, since Alt is no longer
  // held by then.
  const Down alt{"Alt", "AltLeft", kAlt};
  // Alt, then 1 3 0 on the keypad (Num Lock off: the keypad reports End, ArrowDown, Insert).
  EXPECT_EQ(presses_of({{kDown, alt},
                        {kDown, {"End", "Numpad1", kAlt}},
                        {kUp, {"End", "Numpad1", kAlt}},
                        {kDown, {"3", "Numpad3", kAlt}},
                        {kDown, {"Insert", "Numpad0", kAlt}},
                        {kUp, {"Alt", "AltLeft"}}}),
            (std::vector<KeyPress>{KeyPress::modifier(kAlt), KeyPress::character(130)}));
  // The code counts modulo 256, and code 0 types nothing.
  EXPECT_EQ(presses_of({{kDown, alt},
                        {kDown, {"2", "Numpad2", kAlt}},
                        {kDown, {"5", "Numpad5", kAlt}},
                        {kDown, {"7", "Numpad7", kAlt}},
                        {kUp, {"Alt", "AltLeft"}}}),
            (std::vector<KeyPress>{KeyPress::modifier(kAlt), KeyPress::text(1)}));
  EXPECT_EQ(presses_of({{kDown, alt}, {kDown, {"0", "Numpad0", kAlt}}, {kUp, {"Alt", "AltLeft"}}}),
            (std::vector<KeyPress>{KeyPress::modifier(kAlt)}));
  // Another key on the way abandons the code; Alt alone types nothing on release.
  EXPECT_EQ(presses_of({{kDown, alt},
                        {kDown, {"6", "Numpad6", kAlt}},
                        {kDown, {"x", "KeyX", kAlt}},
                        {kUp, {"Alt", "AltLeft"}},
                        {kDown, alt},
                        {kUp, {"Alt", "AltLeft"}}}),
            (std::vector<KeyPress>{KeyPress::modifier(kAlt), KeyPress::alt('x'),
                                   KeyPress::modifier(kAlt)}));
}

// A keyup gives the press only when no keydown came before it. With both, the keydown has given it
// already and the keyup must stay silent, or one stroke would print twice.
TEST(BrowserKeysTest, PrintScreenCountsOnceWhetherOrNotItsKeyDownArrives) {
  const KeyPress ctrl_prtsc = KeyPress::named(NamedKey::kPrintScreen, kCtrl);
  const Down prtsc{"PrintScreen", "PrintScreen", kCtrl};
  EXPECT_EQ(presses_of({{kDown, prtsc}, {kUp, prtsc}}), std::vector<KeyPress>{ctrl_prtsc});
  EXPECT_EQ(presses_of({{kUp, prtsc}}), std::vector<KeyPress>{ctrl_prtsc});
  // Two strokes of which only the releases arrive: the first must leave nothing behind that
  // swallows the second.
  EXPECT_EQ(presses_of({{kUp, prtsc}, {kUp, prtsc}}),
            (std::vector<KeyPress>{ctrl_prtsc, ctrl_prtsc}));
}

}  // namespace
}  // namespace platform
