/*
 * Feeds hand-built key records to ConsoleKeys::translate and compares each outcome with the one
 * listed for it. down() and up() build the records; p(), kNothing and kUnmappable build the
 * outcomes. The records of a case go in order through one translator, because an outcome can
 * depend on what came before: a held modifier, a composed character, half a surrogate pair.
 */
#include "platform/windows/console_keys.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "tools/key_description.h"

namespace platform {
namespace {

using Kind = KeyOutcome::Kind;

constexpr std::uint32_t kLeftCtrl = LEFT_CTRL_PRESSED;
constexpr std::uint32_t kLeftAlt = LEFT_ALT_PRESSED;
// Windows reports AltGr as right Alt with left Ctrl. The pair must count as neither modifier when
// the record has text: AltGr+Q carrying '@' is the character '@', not an Alt key.
constexpr std::uint32_t kAltGr = RIGHT_ALT_PRESSED | LEFT_CTRL_PRESSED;

// The base is the layout's own character for the key. It matters where the text differs from it:
// Alt+Shift+1 carries '!' with base '1' and is expected as Alt with '1'.
ConsoleKeyEvent down(std::uint16_t vk, char16_t text = 0, std::uint32_t control = 0,
                     char16_t base = 0) {
  return {true, vk, text, control, base};
}
// A control state of 0, the default, says that no modifier is held any more. The text still counts
// on a release of Alt, which can carry a composed character.
ConsoleKeyEvent up(std::uint16_t vk, char16_t text = 0, std::uint32_t control = 0) {
  return {false, vk, text, control, 0};
}

struct Case {
  const char* name;
  std::vector<ConsoleKeyEvent> events;
  // What each event gives, in order.
  std::vector<KeyOutcome> expected;
};

KeyOutcome p(KeyPress press) { return {Kind::kPress, press}; }
// The default outcome, listed for records that yield no key, such as most releases and the repeats
// of a held modifier.
const KeyOutcome kNothing{};
const KeyOutcome kUnmappable{Kind::kUnmappable};

// Several cases differ in history alone. A second Shift key-down straight after the first is a
// repeat and gives nothing, but with a record between them whose control state lacks Shift, it is
// a new press. The release of Ctrl+PrtSc gives the key if no key-down came before it, and nothing
// if one did.
TEST(ConsoleKeysTest, KeyRecordsBecomeTheConsolesKeys) {
  // Codes below 32 come in two kinds: Ctrl+C is character(3), while a typed section sign is
  // text(0x15), so that it isn't taken for Ctrl+U. For the surrogates 0xD83D and 0xDE00, the first
  // half gives nothing and the second gives the one refusal for the pair.
  const Case cases[] = {
      {"a letter, and its release",
       {down('A', u'a', 0, u'A'), up('A', u'a')},
       {p(KeyPress::character('a')), kNothing}},
      {"Shift with a letter",
       {down('A', u'A', SHIFT_PRESSED, u'A')},
       {p(KeyPress::character('A'))}},
      {"Ctrl+C is the key 3, not a signal",
       {down('C', 3, kLeftCtrl, u'C')},
       {p(KeyPress::character(3))}},
      {"Ctrl+[ by the layout's key",
       {down(VK_OEM_4, 27, kLeftCtrl, u'[')},
       {p(KeyPress::character(27))}},
      {"Ctrl+2", {down('2', 0, kLeftCtrl, u'2')}, {p(KeyPress::named(NamedKey::kCtrl2, kCtrl))}},
      {"Alt with a letter", {down('X', u'x', kLeftAlt, u'X')}, {p(KeyPress::alt('x'))}},
      {"Alt with a shifted digit is the digit",
       {down('1', u'!', kLeftAlt | SHIFT_PRESSED, u'1')},
       {p(KeyPress::alt('1'))}},
      {"AltGr text", {down('Q', u'@', kAltGr, u'Q')}, {p(KeyPress::character('@'))}},
      {"typed text below 32 is a character: the section sign",
       {down(VK_OEM_2, u'\u00a7', 0, u'/')},
       {p(KeyPress::text(0x15))}},
      {"text without a code page 437 form", {down('E', u'\u20ac', kAltGr, u'E')}, {kUnmappable}},
      {"a dead key types nothing of its own", {down(VK_OEM_7, 0, 0, u'\'')}, {kNothing}},
      {"Enter, Ctrl+Enter, Esc, Tab, Shift+Tab, Backspace, Ctrl+Backspace",
       {down(VK_RETURN, 13), down(VK_RETURN, 10, kLeftCtrl), down(VK_ESCAPE, 27), down(VK_TAB, 9),
        down(VK_TAB, 0, SHIFT_PRESSED), down(VK_BACK, 8), down(VK_BACK, 0x7F, kLeftCtrl)},
       {p(KeyPress::character(13)), p(KeyPress::character(10)), p(KeyPress::character(27)),
        p(KeyPress::character(9)), p(KeyPress::named(NamedKey::kBackTab)),
        p(KeyPress::character(8)), p(KeyPress::character(0x7F))}},
      {"cursor and function keys with their modifiers",
       {down(VK_LEFT, 0, ENHANCED_KEY), down(VK_END, 0, kLeftCtrl | ENHANCED_KEY), down(VK_F1),
        down(VK_F12, 0, SHIFT_PRESSED)},
       {p(KeyPress::named(NamedKey::kLeft)), p(KeyPress::named(NamedKey::kEnd, kCtrl)),
        p(KeyPress::named(NamedKey::kF1)), p(KeyPress::named(NamedKey::kF12, kShift))}},
      {"Shift, Ctrl and Alt alone, once however long they are held",
       {down(VK_SHIFT, 0, SHIFT_PRESSED), down(VK_SHIFT, 0, SHIFT_PRESSED), up(VK_SHIFT),
        down(VK_CONTROL, 0, kLeftCtrl), up(VK_CONTROL), down(VK_MENU, 0, kLeftAlt), up(VK_MENU),
        down(VK_SHIFT, 0, SHIFT_PRESSED)},
       {p(KeyPress::modifier(kShift)), kNothing, kNothing, p(KeyPress::modifier(kCtrl)), kNothing,
        p(KeyPress::modifier(kAlt)), kNothing, p(KeyPress::modifier(kShift))}},
      {"Ctrl+Break is VK_CANCEL with Ctrl; Ctrl+Scroll Lock too; Pause alone is no character",
       {down(VK_CANCEL, 0, kLeftCtrl), down(VK_SCROLL, 0, kLeftCtrl), down(VK_PAUSE)},
       {p(KeyPress::named(NamedKey::kBreak, kCtrl)), p(KeyPress::named(NamedKey::kBreak, kCtrl)),
        p(KeyPress::named(NamedKey::kOther))}},
      {"Ctrl+PrtSc once, on its key-down",
       {down(VK_SNAPSHOT, 0, kLeftCtrl), up(VK_SNAPSHOT, 0, kLeftCtrl)},
       {p(KeyPress::named(NamedKey::kPrintScreen, kCtrl)), kNothing}},
      {"Ctrl+PrtSc once, on its release where the key-down never comes",
       {up(VK_SNAPSHOT, 0, kLeftCtrl)},
       {p(KeyPress::named(NamedKey::kPrintScreen, kCtrl))}},
      {"the keypad with Num Lock types digits; without it, cursor keys",
       {down(VK_NUMPAD7, u'7', NUMLOCK_ON), down(VK_ADD, u'+', NUMLOCK_ON), down(VK_HOME),
        down(VK_RETURN, 13, ENHANCED_KEY)},
       {p(KeyPress::character('7')), p(KeyPress::character('+')),
        p(KeyPress::named(NamedKey::kHome)), p(KeyPress::character(13))}},
      {"Alt with keypad digits: the character the console composed, on Alt's release",
       {down(VK_MENU, 0, kLeftAlt), down(VK_NUMPAD1, 0, kLeftAlt | NUMLOCK_ON),
        down(VK_NUMPAD3, 0, kLeftAlt | NUMLOCK_ON), up(VK_MENU, u'\u203c')},
       {p(KeyPress::modifier(kAlt)), kNothing, kNothing, p(KeyPress::text(0x13))}},
      {"Alt with keypad digits without Num Lock",
       {down(VK_MENU, 0, kLeftAlt), down(VK_END, 0, kLeftAlt), up(VK_MENU, u'\u263a')},
       {p(KeyPress::modifier(kAlt)), kNothing, p(KeyPress::text(1))}},
      {"a release of Alt after a letter types nothing, whatever it carries",
       {down(VK_MENU, 0, kLeftAlt), down('A', u'a', kLeftAlt, u'A'), up(VK_MENU, u'a')},
       {p(KeyPress::modifier(kAlt)), p(KeyPress::alt('a')), kNothing}},
      {"a lost release of Alt: the next record without Alt lets it go, its next press counts",
       {down(VK_MENU, 0, kLeftAlt), down('1', u'1', 0, u'1'), down(VK_MENU, 0, kLeftAlt)},
       {p(KeyPress::modifier(kAlt)), p(KeyPress::character('1')), p(KeyPress::modifier(kAlt))}},
      {"a lost release of Shift, then a record of the Shift state alone",
       {down(VK_SHIFT, 0, SHIFT_PRESSED), up(VK_CONTROL), down(VK_SHIFT, 0, SHIFT_PRESSED)},
       {p(KeyPress::modifier(kShift)), kNothing, p(KeyPress::modifier(kShift))}},
      {"one Shift released while the other is held: the held one still repeats",
       {down(VK_SHIFT, 0, SHIFT_PRESSED), down(VK_SHIFT, 0, SHIFT_PRESSED),
        down(VK_SHIFT, 0, SHIFT_PRESSED)},
       {p(KeyPress::modifier(kShift)), kNothing, kNothing}},
      {"a character outside the BMP, as its two surrogates, with their releases: one refusal",
       {down(VK_PACKET, 0xD83D), up(VK_PACKET, 0xD83D), down(VK_PACKET, 0xDE00),
        up(VK_PACKET, 0xDE00)},
       {kNothing, kNothing, kUnmappable, kNothing}},
      {"a second half alone is refused; a first half alone is dropped before the next key",
       {down(VK_PACKET, 0xDE00), down(VK_PACKET, 0xD83D), down('A', u'a', 0, u'A')},
       {kUnmappable, kNothing, p(KeyPress::character('a'))}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The loop below indexes both lists by event, so a case of unequal lengths has to end the test
    // here.
    ASSERT_EQ(c.events.size(), c.expected.size());
    // A new translator for each case, since held keys carry over. The lost-release case for Shift
    // ends with Shift down and the next case starts with a Shift press; a shared translator would
    // take that press for a repeat.
    ConsoleKeys keys;
    for (std::size_t i = 0; i < c.events.size(); ++i) {
      // Compared as text, so a failure reads plainly, but a difference that describe() leaves out
      // would go unnoticed. The loop goes on after a mismatch, and later events may then fail as a
      // consequence: look at the first one.
      EXPECT_EQ(describe(keys.translate(c.events[i])), describe(c.expected[i])) << "event " << i;
    }
  }
}

}  // namespace
}  // namespace platform
