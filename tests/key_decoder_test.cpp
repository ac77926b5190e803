#include "platform/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/escaped.h"
#include "tools/key_description.h"

namespace platform {
namespace {

using Kind = DecodedEvent::Kind;
using Events = std::vector<DecodedEvent>;

DecodedEvent key(KeyPress p) { return DecodedEvent::key(p); }
DecodedEvent ch(int c) { return key(KeyPress::character(static_cast<std::uint8_t>(c))); }
DecodedEvent text(int c) { return key(KeyPress::text(static_cast<std::uint8_t>(c))); }
DecodedEvent named(NamedKey k, std::uint8_t mods = 0) { return key(KeyPress::named(k, mods)); }
DecodedEvent alt(std::uint8_t c) { return key(KeyPress::alt(c)); }
DecodedEvent alt_code(std::uint8_t c) {
  return key({KeyPress::Kind::kNamed, c, NamedKey::kAltChar, kAlt});
}
DecodedEvent alone(std::uint8_t m) { return key(KeyPress::modifier(m)); }
DecodedEvent shape(int n) { return DecodedEvent::reply(Kind::kCursorShapeReply, n); }
// A lock key, Super, Hyper or Level 5 Shift alone: no modifier bit, and which key it was.
DecodedEvent lone(int kitty_code) {
  KeyPress press = KeyPress::modifier(0);
  press.code = static_cast<std::uint8_t>(kitty_code - kLoneKeyCodeBase);
  return key(press);
}
const DecodedEvent kBeep = DecodedEvent::unmappable();
// Longer than the decoder keeps of any key or reply.
constexpr std::size_t kMaxSequenceForTest = 200;

std::string show(const std::string& bytes) { return test_support::escaped(bytes); }

std::string show(const Events& events) {
  std::string text;
  for (const auto& e : events) {
    switch (e.kind) {
      case Kind::kKey:
        text += describe(e.press);
        break;
      case Kind::kUnmappable:
        text += "unmappable";
        break;
      case Kind::kKittyFlagsReply:
        text += "flags " + std::to_string(e.value);
        break;
      case Kind::kDeviceAttributesReply:
        text += "DA " + std::to_string(e.value);
        break;
      case Kind::kCursorShapeReply:
        text += "cursor shape " + std::to_string(e.value);
        break;
    }
    text += ", ";
  }
  return text;
}

std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

Events decode(const std::string& bytes, DecoderOptions options = {}) {
  KeyDecoder decoder(options);
  Events events;
  decoder.feed(bytes_of(bytes), 1000, events);
  return events;
}

struct Case {
  std::string bytes;
  Events expected;
};

void expect_cases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    const Events got = decode(c.bytes);
    EXPECT_EQ(got, c.expected) << "With input: " << show(c.bytes) << "\n got: " << show(got)
                               << "\n expected: " << show(c.expected);
  }
}

const std::vector<Case>& legacy_cases() {
  static const std::vector<Case> cases = {
      {"a", {ch('a')}},
      {"Z9 ~", {ch('Z'), ch('9'), ch(' '), ch('~')}},
      {"\r", {ch(13)}},
      {"\n", {ch(10)}},
      {"\t", {ch(9)}},
      {"\x03", {ch(3)}},
      {"\x1A", {ch(26)}},
      {"\x1C\x1D\x1E\x1F", {ch(28), ch(29), ch(30), ch(31)}},
      {"\x7F", {ch(8)}},     // Backspace on a terminal whose erase character is DEL
      {"\x08", {ch(0x7F)}},  // then 0x08 is Ctrl+Backspace
      {std::string(1, '\0'), {named(NamedKey::kCtrl2, kCtrl)}},
      // ESC as the Alt prefix
      {"\x1B"
       "a",
       {alt('a')}},
      {"\x1B"
       "A",
       {alt('a')}},
      {"\x1B"
       "5",
       {alt('5')}},
      {"\x1B-\x1B=", {alt('-'), alt('=')}},
      {"\x1BPx\x1B]a\x1B_\x7F", {alt('p'), ch('x'), alt_code(']'), ch('a'), alt('_'), ch(8)}},
      {"\x1B,", {alt_code(',')}},
      {"\x1B\x7F", {alt_code(8)}},
      {"\x1B\r", {alt_code(13)}},
      {"\x1B\x01", {named(NamedKey::kOther, kCtrl | kAlt)}},
      {"\x1B\xC3\xA9", {alt_code(0x82)}},
      // Cursor and editing keys, plain and with modifiers
      {"\x1B[A\x1B[B\x1B[C\x1B[D",
       {named(NamedKey::kUp), named(NamedKey::kDown), named(NamedKey::kRight),
        named(NamedKey::kLeft)}},
      {"\x1B[H\x1B[F", {named(NamedKey::kHome), named(NamedKey::kEnd)}},
      {"\x1B[1;5D", {named(NamedKey::kLeft, kCtrl)}},
      {"\x1B[1;5C", {named(NamedKey::kRight, kCtrl)}},
      {"\x1B[1;5H\x1B[1;5F", {named(NamedKey::kHome, kCtrl), named(NamedKey::kEnd, kCtrl)}},
      {"\x1B[1;2A", {named(NamedKey::kUp, kShift)}},
      {"\x1B[1;3B", {named(NamedKey::kDown, kAlt)}},
      {"\x1B[1;8A", {named(NamedKey::kUp, kShift | kAlt | kCtrl)}},
      {"\x1B[1;33A", {named(NamedKey::kUp, kAlt)}},  // Meta
      {"\x1B[E", {named(NamedKey::kOther)}},
      {"\x1BOA\x1BOD\x1BOH\x1BOF",
       {named(NamedKey::kUp), named(NamedKey::kLeft), named(NamedKey::kHome),
        named(NamedKey::kEnd)}},
      {"\x1B[2~\x1B[3~", {named(NamedKey::kInsert), named(NamedKey::kDelete)}},
      {"\x1B[5~\x1B[6~", {named(NamedKey::kPageUp), named(NamedKey::kPageDown)}},
      {"\x1B[5;5~\x1B[6;5~", {named(NamedKey::kPageUp, kCtrl), named(NamedKey::kPageDown, kCtrl)}},
      {"\x1B[3;5~", {named(NamedKey::kDelete, kCtrl)}},
      {"\x1B[1~\x1B[7~", {named(NamedKey::kHome), named(NamedKey::kHome)}},
      {"\x1B[4~\x1B[8~", {named(NamedKey::kEnd), named(NamedKey::kEnd)}},
      {"\x1B[Z", {named(NamedKey::kBackTab)}},
      {"\x1BOM", {ch(13)}},
      {"\x1BOp\x1BOj", {ch('0'), ch('*')}},
      // Function keys
      {"\x1BOP\x1BOQ\x1BOR\x1BOS",
       {named(NamedKey::kF1), named(NamedKey::kF2), named(NamedKey::kF3), named(NamedKey::kF4)}},
      {"\x1B[11~\x1B[12~\x1B[13~\x1B[14~",
       {named(NamedKey::kF1), named(NamedKey::kF2), named(NamedKey::kF3), named(NamedKey::kF4)}},
      {"\x1B[15~\x1B[17~\x1B[18~\x1B[19~",
       {named(NamedKey::kF5), named(NamedKey::kF6), named(NamedKey::kF7), named(NamedKey::kF8)}},
      {"\x1B[20~\x1B[21~\x1B[23~\x1B[24~",
       {named(NamedKey::kF9), named(NamedKey::kF10), named(NamedKey::kF11), named(NamedKey::kF12)}},
      {"\x1B[1;2P\x1B[1;5Q\x1B[1;3S",
       {named(NamedKey::kF1, kShift), named(NamedKey::kF2, kCtrl), named(NamedKey::kF4, kAlt)}},
      {"\x1B[1;2R", {named(NamedKey::kF3, kShift)}},
      {"\x1B[15;2~\x1B[24;5~", {named(NamedKey::kF5, kShift), named(NamedKey::kF12, kCtrl)}},
      {"\x1BO2P", {named(NamedKey::kF1, kShift)}},
      // UTF-8 text to code page 437
      {"\xC3\xA9", {ch(0x82)}},
      {"\xE2\x94\x80", {ch(0xC4)}},
      {"\xC2\xA0", {ch(0xFF)}},
      {"\xE2\x98\xBA", {text(0x01)}},
      {"\xE2\x82\xAC", {kBeep}},
      {"\xF0\x9F\x98\x80x", {kBeep, ch('x')}},
      {"\xFF"
       "a",
       {kBeep, ch('a')}},
      {"\xC3"
       "a",
       {kBeep, ch('a')}},
      {"\xE0\x80\x80", {kBeep}},  // overlong
      {"\xED\xA0\x80", {kBeep}},  // surrogate
  };
  return cases;
}

// rxvt-unicode's own forms: ^ for Ctrl, $ for Shift and @ for Ctrl+Shift on the tilde keys,
// CSI a to d for Shift and SS3 a to d for Ctrl with the arrows, and Shift+F1 to F10 sent as
// the codes of F11 to F20.
const std::vector<Case>& rxvt_cases() {
  static const std::vector<Case> cases = {
      {"\x1B[8^", {named(NamedKey::kEnd, kCtrl)}},
      {"\x1B[7^", {named(NamedKey::kHome, kCtrl)}},
      {"\x1B[5^\x1B[6^", {named(NamedKey::kPageUp, kCtrl), named(NamedKey::kPageDown, kCtrl)}},
      {"\x1B[2^\x1B[3^", {named(NamedKey::kInsert, kCtrl), named(NamedKey::kDelete, kCtrl)}},
      {"\x1B[13^\x1B[11^\x1B[24^",
       {named(NamedKey::kF3, kCtrl), named(NamedKey::kF1, kCtrl), named(NamedKey::kF12, kCtrl)}},
      {"\x1B[7$\x1B[8$\x1B[3$",
       {named(NamedKey::kHome, kShift), named(NamedKey::kEnd, kShift),
        named(NamedKey::kDelete, kShift)}},
      {"\x1B[7@\x1B[8@",
       {named(NamedKey::kHome, kCtrl | kShift), named(NamedKey::kEnd, kCtrl | kShift)}},
      {"\x1BOd\x1BOc", {named(NamedKey::kLeft, kCtrl), named(NamedKey::kRight, kCtrl)}},
      {"\x1BOa\x1BOb", {named(NamedKey::kUp, kCtrl), named(NamedKey::kDown, kCtrl)}},
      {"\x1B[a\x1B[b\x1B[c\x1B[d",
       {named(NamedKey::kUp, kShift), named(NamedKey::kDown, kShift),
        named(NamedKey::kRight, kShift), named(NamedKey::kLeft, kShift)}},
      // Shift+F1 and Shift+F2 send the codes of F11 and F12, and are taken for those keys.
      {"\x1B[23~\x1B[24~", {named(NamedKey::kF11), named(NamedKey::kF12)}},
      {"\x1B[25~\x1B[26~\x1B[28~\x1B[29~",
       {named(NamedKey::kF3, kShift), named(NamedKey::kF4, kShift), named(NamedKey::kF5, kShift),
        named(NamedKey::kF6, kShift)}},
      {"\x1B[31~\x1B[32~\x1B[33~\x1B[34~",
       {named(NamedKey::kF7, kShift), named(NamedKey::kF8, kShift), named(NamedKey::kF9, kShift),
        named(NamedKey::kF10, kShift)}},
      {"\x1B[23$\x1B[24$", {named(NamedKey::kF11, kShift), named(NamedKey::kF12, kShift)}},
      {"\x1B[25^\x1B[34^",
       {named(NamedKey::kF3, kCtrl | kShift), named(NamedKey::kF10, kCtrl | kShift)}},
      {"\x1B[23@", {named(NamedKey::kF11, kCtrl | kShift)}},
      {"\x1B[9^\x1B[27^\x1B[27$", {}},  // no such keys
  };
  return cases;
}

// Alt with a special key sent as ESC before the key's own sequence (rxvt always, xterm with
// metaSendsEscape), the whole arriving in one read.
const std::vector<Case>& escape_prefix_cases() {
  static const std::vector<Case> cases = {
      {"\x1B\x1B[14~", {named(NamedKey::kF4, kAlt)}},
      {"\x1B\x1BOP\x1B\x1B[24~", {named(NamedKey::kF1, kAlt), named(NamedKey::kF12, kAlt)}},
      {"\x1B\x1B[D\x1B\x1BOC", {named(NamedKey::kLeft, kAlt), named(NamedKey::kRight, kAlt)}},
      {"\x1B\x1B[3~", {named(NamedKey::kDelete, kAlt)}},
      {"\x1B\x1B[1;5D", {named(NamedKey::kLeft, kCtrl | kAlt)}},
      {"\x1B\x1B[8^\x1B\x1BOd",
       {named(NamedKey::kEnd, kCtrl | kAlt), named(NamedKey::kLeft, kCtrl | kAlt)}},
      {"\x1B\x1B[d\x1B\x1B[25~",
       {named(NamedKey::kLeft, kShift | kAlt), named(NamedKey::kF3, kShift | kAlt)}},
      {"\x1B\x1B[Z", {named(NamedKey::kBackTab, kAlt)}},
      {"\x1B\x1B[13u", {alt_code(13)}},
      // Two ESC bytes before anything else: Alt+Esc, and the rest afresh.
      {"\x1B\x1B"
       "a",
       {alt_code(27), ch('a')}},
      {"\x1B\x1B\r", {alt_code(27), ch(13)}},
      // A sequence that is no key came after the Escape key.
      {"\x1B\x1B[?62;22c", {ch(27), DecodedEvent::reply(Kind::kDeviceAttributesReply, 62)}},
      {"\x1B\x1B[I", {ch(27)}},
  };
  return cases;
}

const std::vector<Case>& modify_other_keys_cases() {
  static const std::vector<Case> cases = {
      {"\x1B[27;5;99~", {ch(3)}},
      {"\x1B[27;6;67~", {ch(3)}},
      {"\x1B[27;5;13~", {ch(10)}},
      {"\x1B[27;2;13~", {ch(13)}},
      {"\x1B[27;2;9~", {named(NamedKey::kBackTab)}},
      {"\x1B[27;5;9~", {named(NamedKey::kOther, kCtrl)}},
      {"\x1B[27;5;127~", {ch(0x7F)}},
      {"\x1B[27;3;97~", {alt('a')}},
      {"\x1B[27;4;65~", {alt('a')}},
      {"\x1B[27;3;49~", {alt('1')}},
      {"\x1B[27;5;50~", {named(NamedKey::kCtrl2, kCtrl)}},
      {"\x1B[27;5;54~", {ch(30)}},
      {"\x1B[27;5;45~", {ch(31)}},
      {"\x1B[27;5;91~\x1B[27;5;92~\x1B[27;5;93~", {ch(27), ch(28), ch(29)}},
      {"\x1B[27;5;44~", {named(NamedKey::kOther, kCtrl)}},
      {"\x1B[27;7;97~", {named(NamedKey::kOther, kCtrl | kAlt)}},
      {"\x1B[27;2;65~", {ch('A')}},
      {"\x1B[27;2;97~", {ch('A')}},
      {"\x1B[27;5;32~", {ch(' ')}},
  };
  return cases;
}

const std::vector<Case>& kitty_cases() {
  static const std::vector<Case> cases = {
      {"\x1B[99;5u", {ch(3)}},
      {"\x1B[104;5u", {ch(8)}},  // Ctrl+H, not Backspace: the same character
      {"\x1B[27u", {ch(27)}},
      {"\x1B[13u\x1B[9u\x1B[127u", {ch(13), ch(9), ch(8)}},
      {"\x1B[13;5u", {ch(10)}},
      {"\x1B[127;5u", {ch(0x7F)}},
      {"\x1B[127;3u", {alt_code(8)}},
      {"\x1B[9;2u", {named(NamedKey::kBackTab)}},
      {"\x1B[97u\x1B[97;2u", {ch('a'), ch('A')}},
      {"\x1B[49:33;2u", {ch('!')}},
      {"\x1B[97:65;2;65u", {ch('A')}},
      {"\x1B[233;;233u", {ch(0x82)}},
      {"\x1B[101;;233u", {ch(0x82)}},  // a dead key's result comes as text
      {"\x1B[97;;97:98u", {ch('a'), ch('b')}},
      {"\x1B[8364;;8364u", {kBeep}},
      {"\x1B[99;u", {ch('c')}},
      {"\x1B[113;7;64u", {ch('@')}},  // AltGr as Ctrl+Alt, with its text
      {"\x1B[113;7u", {named(NamedKey::kOther, kCtrl | kAlt)}},
      {"\x1B[97;3u", {alt('a')}},
      {"\x1B[49;3u\x1B[45;3u\x1B[61;3u", {alt('1'), alt('-'), alt('=')}},
      {"\x1B[1092:1060:97;5u", {ch(1)}},  // Ctrl with a key of another layout: its base key
      {"\x1B[1092:1060:97;3u", {alt('a')}},
      // A Latin layout whose A key stands where the standard layout has Q: Ctrl and Alt go by
      // the letter on the key, as the console keyboard's own layout would give them
      {"\x1B[97::113;5u\x1B[97::113;3u", {ch(1), alt('a')}},
      {"\x1B[109::59;5u", {ch(13)}},  // Ctrl+M where the standard layout has the semicolon
      {"\x1B[50;5u", {named(NamedKey::kCtrl2, kCtrl)}},
      // Modifiers alone, left and right, with or without their own bit in the mods field
      {"\x1B[57441u\x1B[57447;2u", {alone(kShift), alone(kShift)}},
      {"\x1B[57442;5u\x1B[57448u", {alone(kCtrl), alone(kCtrl)}},
      {"\x1B[57443;3u\x1B[57449u", {alone(kAlt), alone(kAlt)}},
      {"\x1B[57453u", {alone(kAlt)}},                             // AltGr
      {"\x1B[57446u\x1B[57452;33u", {alone(kAlt), alone(kAlt)}},  // Meta
      // Super, Hyper, Level 5 Shift and the lock keys: no bit, but which key it was
      {"\x1B[57444;9u\x1B[57450u\x1B[57445u\x1B[57454u",
       {lone(57444), lone(57450), lone(57445), lone(57454)}},
      {"\x1B[57358u\x1B[57359u\x1B[57360;129u", {lone(57358), lone(57359), lone(57360)}},
      {"\x1B[57359;5u", {named(NamedKey::kBreak, kCtrl)}},  // Ctrl+Scroll Lock: Ctrl+Break
      // Press, repeat and release events
      {"\x1B[97;1:1u\x1B[97;1:2u", {ch('a'), ch('a')}},
      {"\x1B[97;1:3u", {}},
      {"\x1B[57441;2:3u", {}},
      {"\x1B[1;1:3A\x1B[3;1:3~\x1B[1;5:1D", {named(NamedKey::kLeft, kCtrl)}},
      {"\x1B[13;1:3u\x1B[27;1:3u", {}},
      // Kitty's functional keys
      {"\x1B[57362;5u", {named(NamedKey::kBreak, kCtrl)}},
      {"\x1B[57362u", {named(NamedKey::kOther)}},
      {"\x1B[57361;5u", {named(NamedKey::kPrintScreen, kCtrl)}},
      {"\x1B[57399;;48u\x1B[57409;;46u", {ch('0'), ch('.')}},
      {"\x1B[57414u\x1B[57414;5u", {ch(13), ch(10)}},
      {"\x1B[57417u\x1B[57426;5u", {named(NamedKey::kLeft), named(NamedKey::kDelete, kCtrl)}},
      {"\x1B[57376u\x1B[57363u", {named(NamedKey::kOther), named(NamedKey::kOther)}},
      {"\x1B[P\x1B[13~\x1B[1;5S",
       {named(NamedKey::kF1), named(NamedKey::kF3), named(NamedKey::kF4, kCtrl)}},
  };
  return cases;
}

const std::vector<Case>& reply_cases() {
  static const std::vector<Case> cases = {
      {"\x1B[?31u", {DecodedEvent::reply(Kind::kKittyFlagsReply, 31)}},
      {"\x1B[?0u", {DecodedEvent::reply(Kind::kKittyFlagsReply, 0)}},
      {"\x1B[?62;22c", {DecodedEvent::reply(Kind::kDeviceAttributesReply, 62)}},
      {"\x1B[?1;2c", {DecodedEvent::reply(Kind::kDeviceAttributesReply, 1)}},
      {"\x1B[12;40R\x1B[1;1R\x1B[R", {}},  // cursor position reports, never asked for
      {"\x1B[>1;4000;19c\x1B[?2026;2$y\x1B[1;2$y\x1B[I\x1B[O", {}},
      {"ab\x1B[?29uc\x1B[?62;22cd",
       {ch('a'), ch('b'), DecodedEvent::reply(Kind::kKittyFlagsReply, 29), ch('c'),
        DecodedEvent::reply(Kind::kDeviceAttributesReply, 62), ch('d')}},
      // The cursor's shape, as asked with DCS $ q SP q ST
      {"\x1BP1$r2 q\x1B\\", {shape(2)}},
      {"\x1BP1$r0 q\x1B\\a", {shape(0), ch('a')}},
      {"a\x1BP1$r6 q\x1B\\\x1B[?62c",
       {ch('a'), shape(6), DecodedEvent::reply(Kind::kDeviceAttributesReply, 62)}},
      {"\x1BP0$r\x1B\\", {shape(DecodedEvent::kShapeNotKnown)}},
      {"\x1BP1$r9 q\x1B\\\x1BP1$r q\x1B\\\x1BP1$r12 q\x1B\\",
       {shape(DecodedEvent::kShapeNotKnown), shape(DecodedEvent::kShapeNotKnown),
        shape(DecodedEvent::kShapeNotKnown)}},
      {"\x1BP1$r0m\x1B\\", {}},  // another setting, never asked for
  };
  return cases;
}

// A character that arrives as text is a character of the entry, whatever its code; the same
// code typed as a key (a control byte, Ctrl with a letter) stays that key.
const std::vector<Case>& typed_text_cases() {
  static const std::vector<Case> cases = {
      {"\xC2\xA7\x15", {text(0x15), ch(0x15)}},      // section sign, then Ctrl+U
      {"\xE2\x99\xA5\x03", {text(0x03), ch(0x03)}},  // heart, then Ctrl+C
      {"\xE2\x99\xAA\r", {text(0x0D), ch(0x0D)}},    // note, then Enter
      {"\xE2\x86\x90\xE2\x97\x98\xE2\x97\x8B", {text(0x1B), text(0x08), text(0x09)}},
      {"\xC2\xB6\xE2\x86\x95", {text(0x14), text(0x12)}},  // pilcrow, up-down arrow
      {"\xE2\x8C\x82", {ch(0x7F)}},                        // house: a character either way
      // kitty: a key with its text, a key without, and Ctrl with a letter
      {"\x1B[167;;167u\x1B[167u\x1B[117;5u", {text(0x15), text(0x15), ch(0x15)}},
      {"\x1B[51;2;9829u", {text(0x03)}},   // a layout whose Shift+3 types a heart
      {"\x1B\xC2\xA7", {alt_code(0x15)}},  // Alt with the section sign's key
  };
  return cases;
}

// Reports nobody asked for, swallowed whole: none of their bytes is a key.
const std::vector<Case>& report_cases() {
  static const std::vector<Case> cases = {
      {"a\x1B]11;rgb:0000/0000/0000\x07"
       "b",
       {ch('a'), ch('b')}},                              // OSC 11, ended by BEL
      {"\x1B]52;c;aGVsbG8gd29ybGQ=\x1B\\b", {ch('b')}},  // OSC 52, ended by ST
      {"\x1B]0;\xC3\x9C\xC5\x93\x07q", {ch('q')}},       // UTF-8 in it, 0x9C no ST
      {"\x1BP>|xterm(390)\x1B\\x", {ch('x')}},           // DCS
      {"\x1BP1$r0m\x1B\\x", {ch('x')}},                  // DCS, a setting not asked for
      {"\x1B_Gi=1;OK\x1B\\\x1B^pm\x1B\\\x1BXsos\x1B\\z", {ch('z')}},  // APC, PM, SOS
      {"\x1B]11;" + std::string(600, 'f') +
           "\x07"
           "b",
       {ch('b')}},  // longer than any key
      {"\x1B]11;x\x18"
       "a",
       {ch('a')}},                                          // CAN abandons it
      {"\x1B]11;x\x1B[A", {named(NamedKey::kUp)}},          // a key's ESC ends it unfinished
      {"\x1B\x1B]11;x\x07", {ch(27)}},                      // the Escape key, then a report
      {"\x1B[M !!a\x1B[M#\xC3\xA9x", {ch('a'), ch('x')}},   // X10 mouse: CSI M and 3 bytes
      {"\x1B[<0;12;5M\x1B[<0;12;5mk", {ch('k')}},           // SGR mouse
      {"\x1B[" + std::string(200, '1') + "~b", {ch('b')}},  // a CSI too long for any key
      {"\x1B[" + std::string(200, '1') + ";5Db", {ch('b')}},
  };
  return cases;
}

TEST(KeyDecoderTest, LegacyBytes) { expect_cases(legacy_cases()); }
TEST(KeyDecoderTest, TypedTextIsACharacterWhateverItsCode) { expect_cases(typed_text_cases()); }
TEST(KeyDecoderTest, RxvtKeys) { expect_cases(rxvt_cases()); }
TEST(KeyDecoderTest, AltWithASpecialKeyAsAnEscapePrefix) { expect_cases(escape_prefix_cases()); }
TEST(KeyDecoderTest, ModifyOtherKeys) { expect_cases(modify_other_keys_cases()); }
TEST(KeyDecoderTest, KittyKeyboardProtocol) { expect_cases(kitty_cases()); }
TEST(KeyDecoderTest, QueryRepliesNeverBecomeKeys) { expect_cases(reply_cases()); }
TEST(KeyDecoderTest, ReportsAreSwallowedWhole) { expect_cases(report_cases()); }

// A read can end anywhere inside a sequence; the rest arriving in the next read (before the
// Escape timeout) must give the same keys.
TEST(KeyDecoderTest, SequencesSplitAcrossReads) {
  for (const auto* table :
       {&legacy_cases(), &typed_text_cases(), &rxvt_cases(), &escape_prefix_cases(),
        &modify_other_keys_cases(), &kitty_cases(), &reply_cases(), &report_cases()}) {
    for (const auto& c : *table) {
      for (std::size_t split = 1; split < c.bytes.size(); ++split) {
        KeyDecoder decoder;
        Events events;
        decoder.feed(bytes_of(c.bytes.substr(0, split)), 1000, events);
        decoder.feed(bytes_of(c.bytes.substr(split)), 1010, events);
        EXPECT_EQ(events, c.expected) << "With input: " << show(c.bytes) << " split at " << split
                                      << "\n got: " << show(events);
        EXPECT_EQ(decoder.deadline(), std::nullopt) << "With input: " << show(c.bytes);
      }
      KeyDecoder decoder;
      Events events;
      for (std::size_t i = 0; i < c.bytes.size(); ++i) {
        decoder.feed(bytes_of(c.bytes.substr(i, 1)), 1000 + i, events);
      }
      EXPECT_EQ(events, c.expected) << "With input: " << show(c.bytes) << " byte by byte";
    }
  }
}

TEST(KeyDecoderTest, EraseCharacterBackspaceSwapsTheMeaningOfDel) {
  const DecoderOptions erase_bs{0x08};
  EXPECT_EQ(decode("\x08", erase_bs), Events{ch(8)});
  EXPECT_EQ(decode("\x7F", erase_bs), Events{ch(0x7F)});
}

class EscapeTimeoutTest : public ::testing::Test {
 protected:
  Events feed(const std::string& bytes, std::uint64_t ms) {
    Events events;
    decoder_.feed(bytes_of(bytes), ms, events);
    return events;
  }
  Events timeout(std::uint64_t ms) {
    Events events;
    decoder_.timeout(ms, events);
    return events;
  }
  KeyDecoder decoder_;
};

TEST_F(EscapeTimeoutTest, LoneEscapeIsTheEscapeKeyOnceTheTimeoutHasPassed) {
  EXPECT_EQ(feed("\x1B", 100), Events{});
  EXPECT_EQ(decoder_.deadline(), 100 + kEscapeTimeoutMs);
  EXPECT_EQ(timeout(100 + kEscapeTimeoutMs - 1), Events{});
  EXPECT_EQ(timeout(100 + kEscapeTimeoutMs), Events{ch(27)});
  EXPECT_EQ(decoder_.deadline(), std::nullopt);
  EXPECT_EQ(timeout(1000), Events{});
}

TEST_F(EscapeTimeoutTest, EscapeThenAKeyWithinTheTimeoutIsAlt) {
  EXPECT_EQ(feed("\x1B", 100), Events{});
  EXPECT_EQ(feed("x", 100 + kEscapeTimeoutMs - 1), Events{alt('x')});
}

TEST_F(EscapeTimeoutTest, EscapeThenAKeyAfterTheTimeoutAreTwoKeys) {
  EXPECT_EQ(feed("\x1B", 100), Events{});
  EXPECT_EQ(feed("x", 100 + kEscapeTimeoutMs), (Events{ch(27), ch('x')}));
}

TEST_F(EscapeTimeoutTest, EscapeTwiceInOneReadIsAltEscape) {
  EXPECT_EQ(feed("\x1B\x1B", 100), Events{});
  EXPECT_EQ(timeout(100 + kEscapeTimeoutMs), Events{alt_code(27)});
}

TEST_F(EscapeTimeoutTest, EscapeTwiceWithinTheTimeoutIsAltEscape) {
  EXPECT_EQ(feed("\x1B", 100), Events{});
  EXPECT_EQ(feed("\x1B", 100 + kEscapeTimeoutMs - 1), Events{});
  EXPECT_EQ(timeout(100 + 2 * kEscapeTimeoutMs - 1), Events{alt_code(27)});
}

TEST_F(EscapeTimeoutTest, EscapeTypedTwiceByHandIsTwoEscapeKeys) {
  EXPECT_EQ(feed("\x1B", 100), Events{});
  EXPECT_EQ(feed("\x1B", 300), Events{ch(27)});
  EXPECT_EQ(timeout(300 + kEscapeTimeoutMs), Events{ch(27)});
}

TEST_F(EscapeTimeoutTest, AnEscapePrefixCountsOnlyWithinTheTimeout) {
  EXPECT_EQ(feed("\x1B", 100), Events{});
  EXPECT_EQ(feed("\x1B[14~", 100 + kEscapeTimeoutMs - 1), Events{named(NamedKey::kF4, kAlt)});
  EXPECT_EQ(feed("\x1B", 200), Events{});
  EXPECT_EQ(feed("\x1B[D", 200 + kEscapeTimeoutMs), (Events{ch(27), named(NamedKey::kLeft)}));
}

TEST_F(EscapeTimeoutTest, TimedOutPrefixes) {
  EXPECT_EQ(feed("\x1B[", 100), Events{});
  EXPECT_EQ(timeout(200), Events{alt('[')});
  EXPECT_EQ(feed("\x1BO", 300), Events{});
  EXPECT_EQ(timeout(400), Events{alt('o')});
  EXPECT_EQ(feed("\x1B\x1B[", 410), Events{});
  EXPECT_EQ(timeout(450), (Events{alt_code(27), ch('[')}));
  EXPECT_EQ(feed("\x1B[7", 460), Events{});  // rxvt's final byte never came
  EXPECT_EQ(timeout(490), Events{});
  EXPECT_EQ(feed("\xE2\x82", 500), Events{});
  EXPECT_EQ(timeout(500 + kTextTimeoutMs), Events{kBeep});
  // A sequence cut off for good is dropped; what follows is read afresh.
  EXPECT_EQ(feed("\x1B[1;", 700), Events{});
  EXPECT_EQ(timeout(800), Events{});
  EXPECT_EQ(feed("a", 900), Events{ch('a')});
  EXPECT_EQ(feed("\x1BP", 1000), Events{});  // the start of an answer, or Alt+P
  EXPECT_EQ(timeout(1100), Events{alt('p')});
}

// ESC with a control string's introducer and nothing after it is Alt with that key; a report
// still unfinished once no byte has come for the report timeout is given up and dropped, with
// whatever came in it.
TEST_F(EscapeTimeoutTest, ControlStringsAndTheirTimeouts) {
  EXPECT_EQ(feed("\x1BP", 100), Events{});
  EXPECT_EQ(decoder_.deadline(), 100 + kEscapeTimeoutMs);
  EXPECT_EQ(timeout(100 + kEscapeTimeoutMs), Events{alt('p')});
  EXPECT_EQ(feed("\x1B]", 200), Events{});
  EXPECT_EQ(timeout(300), Events{alt_code(']')});
  // A report that stops short takes what comes within the report timeout, then no more.
  EXPECT_EQ(feed("\x1B]11;rgb:00", 400), Events{});
  EXPECT_EQ(decoder_.deadline(), 400 + kReportTimeoutMs);
  EXPECT_EQ(feed("00/ab", 400 + kReportTimeoutMs - 1), Events{});
  const std::uint64_t last = 400 + kReportTimeoutMs - 1;
  EXPECT_EQ(timeout(last + kReportTimeoutMs - 1), Events{});
  EXPECT_EQ(timeout(last + kReportTimeoutMs), Events{});
  EXPECT_EQ(decoder_.deadline(), std::nullopt);
  EXPECT_EQ(feed("a", last + kReportTimeoutMs + 10), Events{ch('a')});
  // The same for a sequence too long for any key, and for a string cut at the ESC of its ST.
  EXPECT_EQ(feed("\x1B[" + std::string(kMaxSequenceForTest, '1'), 2000), Events{});
  EXPECT_EQ(feed("b", 2000 + kReportTimeoutMs), Events{ch('b')});
  EXPECT_EQ(feed("\x1B_x\x1B", 3000), Events{});
  EXPECT_EQ(timeout(3000 + kEscapeTimeoutMs), Events{});
  EXPECT_EQ(feed("\\c", 3000 + kEscapeTimeoutMs + 1), Events{ch('c')});
  EXPECT_EQ(feed("\x1B_x\x1B", 4000), Events{});
  EXPECT_EQ(feed("d", 4000 + kReportTimeoutMs), Events{ch('d')});
}

// A character's UTF-8 bytes sent one at a time over a slow link: each may come up to the text
// timeout after the one before it. The heart is E2 99 A5, code page 437's 3; the pound sign
// C2 A3 is 156, here with ESC before it (Alt with it).
TEST_F(EscapeTimeoutTest, TextWhoseBytesArriveApart) {
  struct Spaced {
    std::string bytes;
    std::uint64_t gap;
    Events expected;
  };
  const Spaced cases[] = {
      {"\xE2\x99\xA5", 29, {text(3)}},
      {"\xE2\x99\xA5", 35, {text(3)}},
      {"\xE2\x99\xA5", 200, {text(3)}},
      {"\xE2\x99\xA5", kTextTimeoutMs - 1, {text(3)}},
      {"\xC2\xA3", kTextTimeoutMs - 1, {text(156)}},
      {"\xF0\x9F\x98\x80", kTextTimeoutMs - 1, {kBeep}},  // no code page 437 form
      {"\x1B\xC2\xA3", 20, {alt_code(156)}},
      {"\x1B\xC2\xA3", kEscapeTimeoutMs + 100, {ch(27), text(156)}},
      // Too late: the character is dropped with one beep, its late bytes with it.
      {"\xE2\x99\xA5", kTextTimeoutMs, {kBeep}},
      {"\xE2\x99\xA5", 2000, {kBeep}},
      {"\xF0\x9F\x98\x80", kTextTimeoutMs, {kBeep}},
  };
  for (const auto& c : cases) {
    KeyDecoder decoder;
    Events events;
    std::uint64_t now = 1000;
    for (std::size_t i = 0; i < c.bytes.size(); ++i, now += c.gap) {
      if (const auto due = decoder.deadline(); due && *due <= now) decoder.timeout(now, events);
      decoder.feed(bytes_of(c.bytes.substr(i, 1)), now, events);
    }
    if (const auto due = decoder.deadline()) decoder.timeout(*due, events);
    EXPECT_EQ(events, c.expected) << show(c.bytes) << " with " << c.gap << " ms between bytes";
    EXPECT_EQ(decoder.deadline(), std::nullopt) << show(c.bytes);
  }
}

TEST_F(EscapeTimeoutTest, TextCutShortForGood) {
  // A lead byte alone waits for the text timeout, not the Escape timeout.
  EXPECT_EQ(feed("\xE2", 100), Events{});
  EXPECT_EQ(decoder_.deadline(), 100 + kTextTimeoutMs);
  EXPECT_EQ(timeout(100 + kTextTimeoutMs - 1), Events{});
  EXPECT_EQ(timeout(100 + kTextTimeoutMs), Events{kBeep});
  EXPECT_EQ(feed("\x99", 700), Events{});                   // its own late continuation, unheard
  EXPECT_EQ(feed("a\xA5", 800), (Events{ch('a'), kBeep}));  // a stray one after a key beeps
  // A byte that cannot continue the character ends it at once.
  EXPECT_EQ(feed("\xE2", 900), Events{});
  EXPECT_EQ(feed("b", 910), (Events{kBeep, ch('b')}));
  EXPECT_EQ(feed("\xE2\x99", 1000), Events{});
  EXPECT_EQ(feed("\x1B", 1010), Events{kBeep});
  EXPECT_EQ(decoder_.deadline(), 1010 + kEscapeTimeoutMs);
  EXPECT_EQ(timeout(1010 + kEscapeTimeoutMs), Events{ch(27)});
}

TEST_F(EscapeTimeoutTest, TheTimeoutRunsFromTheLastByteReceived) {
  EXPECT_EQ(feed("\x1B[1", 100), Events{});
  EXPECT_EQ(feed(";5", 120), Events{});
  EXPECT_EQ(decoder_.deadline(), 120 + kEscapeTimeoutMs);
  EXPECT_EQ(feed("D", 140), Events{named(NamedKey::kLeft, kCtrl)});
}

TEST_F(EscapeTimeoutTest, AControlByteInsideASequenceEndsIt) {
  EXPECT_EQ(feed("\x1B[1\r", 100), Events{ch(13)});
  EXPECT_EQ(decoder_.deadline(), std::nullopt);
}

}  // namespace
}  // namespace platform
