#include "platform/terminal/key_decoder.h"

#include <array>
#include <string_view>

#include "platform/terminal/cp437.h"

namespace platform {
namespace {

constexpr std::uint8_t kEsc = 0x1B;
// Longer than any key or reply this program asks for; a runaway sequence is dropped.
constexpr std::size_t kMaxSequence = 128;
constexpr int kEmpty = -1;

// Kitty's codes for keys without a Unicode character.
constexpr int kKittyCapsLock = 57358;
constexpr int kKittyNumLock = 57360;
constexpr int kKittyPrintScreen = 57361;
constexpr int kKittyPause = 57362;
constexpr int kKittyKeypad0 = 57399;
constexpr int kKittyKeypadEnter = 57414;
constexpr int kKittyKeypadLeft = 57417;
constexpr int kKittyKeypadBegin = 57427;
constexpr int kKittyLeftShift = 57441;
constexpr int kKittyLevel5Shift = 57454;

DecodedEvent key_event(KeyPress p) { return DecodedEvent::key(p); }

KeyPress char_key(int code) { return KeyPress::character(static_cast<std::uint8_t>(code)); }

// Alt with a key: its character, letters in lower case.
KeyPress alt_key(std::uint8_t code) {
  if (code >= 'A' && code <= 'Z') code = static_cast<std::uint8_t>(code - 'A' + 'a');
  return {KeyPress::Kind::kNamed, code, NamedKey::kAltChar, kAlt};
}

// ESC before a key's bytes: Alt with that key. A control code there was typed with Ctrl+Alt,
// except those of Backspace, Tab and Enter.
KeyPress with_alt(KeyPress press) {
  if (press.is_character()) {
    const std::uint8_t c = press.code;
    if (c < 0x20 && c != 8 && c != 9 && c != 13)
      return KeyPress::named(NamedKey::kOther, kCtrl | kAlt);
    return alt_key(c);
  }
  press.modifiers |= kAlt;
  return press;
}

// The modifier parameter of CSI sequences: 1 + (1 Shift, 2 Alt, 4 Ctrl, 8 Super, 16 Hyper,
// 32 Meta, 64 Caps Lock, 128 Num Lock). Meta is taken for Alt, which it is on many keyboards.
std::uint8_t modifier_bits(int parameter) {
  if (parameter < 1) return 0;
  const int bits = parameter - 1;
  std::uint8_t mods = 0;
  if (bits & 1) mods |= kShift;
  if (bits & (2 | 32)) mods |= kAlt;
  if (bits & 4) mods |= kCtrl;
  return mods;
}

struct Utf8 {
  std::size_t length = 0;  // 0: incomplete
  std::optional<char32_t> value;
};

Utf8 decode_utf8(std::span<const std::uint8_t> bytes, bool at_end) {
  const std::uint8_t lead = bytes[0];
  std::size_t need = 0;
  char32_t value = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 2;
    value = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 3;
    value = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 4;
    value = lead & 0x07u;
  } else {
    return {1, std::nullopt};
  }
  for (std::size_t i = 1; i < need; ++i) {
    if (i >= bytes.size()) return {at_end ? i : 0, std::nullopt};
    if ((bytes[i] & 0xC0) != 0x80) return {i, std::nullopt};
    value = (value << 6) | (bytes[i] & 0x3Fu);
  }
  const bool overlong = (need == 3 && value < 0x800) || (need == 4 && value < 0x10000);
  const bool surrogate = value >= 0xD800 && value <= 0xDFFF;
  if (overlong || surrogate || value > 0x10FFFF) return {need, std::nullopt};
  return {need, value};
}

void emit_text(char32_t c, std::vector<DecodedEvent>& events) {
  const auto code = unicode_to_cp437(c);
  if (code && *code != 0) {
    events.push_back(key_event(char_key(*code)));
  } else {
    events.push_back(DecodedEvent::unmappable());
  }
}

// The numeric parameters of a CSI sequence: fields separated by ';', sub-fields by ':'.
class Parameters {
 public:
  explicit Parameters(std::string_view text) {
    std::size_t field = 0;
    std::size_t sub = 0;
    bool digits = false;
    long long value = 0;
    const auto store = [&] {
      if (field < kFields && sub < kSubs) {
        values_[field][sub] = digits ? static_cast<int>(value) : kEmpty;
        counts_[field] = sub + 1;
      }
      digits = false;
      value = 0;
    };
    for (const char c : text) {
      if (c >= '0' && c <= '9') {
        digits = true;
        value = std::min(value * 10 + (c - '0'), 0x7FFFFFFFLL);
      } else if (c == ':') {
        store();
        ++sub;
      } else if (c == ';') {
        store();
        ++field;
        sub = 0;
      }
    }
    store();
    fields_ = std::min(field + 1, kFields);
  }

  int get(std::size_t field, std::size_t sub, int fallback) const {
    if (field >= fields_ || sub >= counts_[field]) return fallback;
    const int v = values_[field][sub];
    return v == kEmpty ? fallback : v;
  }
  std::size_t fields() const { return fields_; }
  std::size_t subs(std::size_t field) const { return field < fields_ ? counts_[field] : 0; }

 private:
  static constexpr std::size_t kFields = 4;
  static constexpr std::size_t kSubs = 16;
  std::array<std::array<int, kSubs>, kFields> values_{};
  std::array<std::size_t, kFields> counts_{};
  std::size_t fields_ = 0;
};

// Kitty's keypad keys 57399 to 57416 as the characters they type.
constexpr std::string_view kKeypadCharacters = "0123456789./*-+\r=,";

constexpr std::array<NamedKey, 11> kKeypadNavigation = {
    NamedKey::kLeft,   NamedKey::kRight,    NamedKey::kUp,   NamedKey::kDown,
    NamedKey::kPageUp, NamedKey::kPageDown, NamedKey::kHome, NamedKey::kEnd,
    NamedKey::kInsert, NamedKey::kDelete,   NamedKey::kOther};

std::optional<NamedKey> tilde_key(int number) {
  switch (number) {
    case 1:
    case 7:
      return NamedKey::kHome;
    case 2:
      return NamedKey::kInsert;
    case 3:
      return NamedKey::kDelete;
    case 4:
    case 8:
      return NamedKey::kEnd;
    case 5:
      return NamedKey::kPageUp;
    case 6:
      return NamedKey::kPageDown;
    case 11:
      return NamedKey::kF1;
    case 12:
      return NamedKey::kF2;
    case 13:
      return NamedKey::kF3;
    case 14:
      return NamedKey::kF4;
    case 15:
      return NamedKey::kF5;
    case 17:
      return NamedKey::kF6;
    case 18:
      return NamedKey::kF7;
    case 19:
      return NamedKey::kF8;
    case 20:
      return NamedKey::kF9;
    case 21:
      return NamedKey::kF10;
    case 23:
      return NamedKey::kF11;
    case 24:
      return NamedKey::kF12;
    case 25:  // F13 and up, Help, Menu
    case 26:
    case 28:
    case 29:
    case 31:
    case 32:
    case 33:
    case 34:
      return NamedKey::kOther;
    default:
      return std::nullopt;
  }
}

std::optional<NamedKey> letter_key(char final_byte) {
  switch (final_byte) {
    case 'A':
      return NamedKey::kUp;
    case 'B':
      return NamedKey::kDown;
    case 'C':
      return NamedKey::kRight;
    case 'D':
      return NamedKey::kLeft;
    case 'H':
      return NamedKey::kHome;
    case 'F':
      return NamedKey::kEnd;
    case 'E':
      return NamedKey::kOther;  // keypad 5 without Num Lock
    case 'P':
      return NamedKey::kF1;
    case 'Q':
      return NamedKey::kF2;
    case 'R':
      return NamedKey::kF3;
    case 'S':
      return NamedKey::kF4;
    default:
      return std::nullopt;
  }
}

// Ctrl with a character key, as a console keyboard gives it: a control code, Ctrl+2 as a key of
// its own, or nothing.
std::optional<KeyPress> ctrl_key(int key) {
  if (key >= 'A' && key <= 'Z') key += 'a' - 'A';
  if (key >= 'a' && key <= 'z') return char_key(key - 'a' + 1);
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

// A key given by its Unicode code, as kitty's CSI u and xterm's CSI 27;m;k ~ report it.
struct CodeKey {
  int code = 0;
  int shifted = kEmpty;  // the key with Shift, when kitty reports alternate keys
  int base = kEmpty;     // the key on the standard layout
  std::uint8_t mods = 0;
  std::vector<char32_t> text;  // what the key typed, when the terminal says so
};

void emit_code_key(CodeKey key, std::vector<DecodedEvent>& events) {
  int& code = key.code;
  const std::uint8_t mods = key.mods;
  if (code >= kKittyLeftShift && code <= kKittyLevel5Shift) {
    // Left and right Shift, Ctrl, Alt, Super, Hyper, Meta, then AltGr and Level 5, whatever
    // the modifier field says (terminals disagree on whether it includes the key itself).
    constexpr std::array<std::uint8_t, 6> kBits = {kShift, kCtrl, kAlt, 0, 0, kAlt};
    const int index = code - kKittyLeftShift;
    const std::uint8_t bit = index < 12 ? kBits[static_cast<std::size_t>(index % 6)]
                                        : (code == kKittyLevel5Shift ? 0 : kAlt);
    events.push_back(key_event(KeyPress::modifier(bit)));
    return;
  }
  if (code >= kKittyCapsLock && code <= kKittyNumLock) {
    events.push_back(key_event(KeyPress::modifier(0)));
    return;
  }
  if (code == kKittyPrintScreen) {
    events.push_back(key_event(KeyPress::named(NamedKey::kPrintScreen, mods)));
    return;
  }
  if (code == kKittyPause) {
    events.push_back(key_event((mods & kCtrl) ? KeyPress::named(NamedKey::kBreak, kCtrl)
                                              : KeyPress::named(NamedKey::kOther, mods)));
    return;
  }
  if (code >= kKittyKeypadLeft && code <= kKittyKeypadBegin) {
    const auto index = static_cast<std::size_t>(code - kKittyKeypadLeft);
    events.push_back(key_event(KeyPress::named(kKeypadNavigation[index], mods)));
    return;
  }
  if (code >= kKittyKeypad0 && code <= kKittyKeypadEnter + 2) {
    code = static_cast<unsigned char>(
        kKeypadCharacters[static_cast<std::size_t>(code - kKittyKeypad0)]);
    key.shifted = kEmpty;
    key.base = kEmpty;
  } else if (code >= 0xE000 && code <= 0xF8FF) {
    // The rest of kitty's functional keys: F13 to F35, Menu, media keys.
    events.push_back(key_event(KeyPress::named(NamedKey::kOther, mods)));
    return;
  }

  const bool ctrl = (mods & kCtrl) != 0;
  const bool alt = (mods & kAlt) != 0;
  switch (code) {
    case 27:
      events.push_back(key_event(alt ? alt_key(27) : char_key(27)));
      return;
    case 13:
      events.push_back(key_event(ctrl ? char_key(10) : alt ? alt_key(13) : char_key(13)));
      return;
    case 9:
      if (mods & kShift) {
        events.push_back(key_event(
            KeyPress::named(NamedKey::kBackTab, static_cast<std::uint8_t>(mods & ~kShift))));
      } else {
        events.push_back(
            key_event((ctrl || alt) ? KeyPress::named(NamedKey::kOther, mods) : char_key(9)));
      }
      return;
    case 8:
    case 127:
      events.push_back(key_event(ctrl ? char_key(0x7F) : alt ? alt_key(8) : char_key(8)));
      return;
    default:
      break;
  }

  // Text the key typed, when the terminal says it: exact for every layout and dead key. Where
  // AltGr is reported as Ctrl+Alt, the text is what it typed.
  if (ctrl == alt && !key.text.empty()) {
    for (const char32_t c : key.text) emit_text(c, events);
    return;
  }
  const int layout_key = (ctrl || alt) && key.base > 0 ? key.base : code;
  if (ctrl) {
    const auto press = ctrl_key(layout_key);
    if (press && !alt) {
      events.push_back(key_event(*press));
    } else {
      events.push_back(key_event(KeyPress::named(NamedKey::kOther, mods)));
    }
    return;
  }
  if (alt) {
    const auto c =
        layout_key > 0 ? unicode_to_cp437(static_cast<char32_t>(layout_key)) : std::nullopt;
    events.push_back(
        key_event(c && *c >= 0x20 ? alt_key(*c) : KeyPress::named(NamedKey::kOther, mods)));
    return;
  }
  int typed = code;
  if (mods & kShift) {
    if (key.shifted > 0) {
      typed = key.shifted;
    } else if (code >= 'a' && code <= 'z') {
      typed = code - 'a' + 'A';
    }
  }
  if (typed <= 0) return;
  emit_text(static_cast<char32_t>(typed), events);
}

}  // namespace

KeyPress KeyDecoder::legacy_byte(std::uint8_t byte) const {
  const bool erase_is_bs = options_.erase == 0x08;
  switch (byte) {
    case 0x00:
      return KeyPress::named(NamedKey::kCtrl2, kCtrl);
    case 0x08:
      return char_key(erase_is_bs ? 8 : 0x7F);
    case 0x7F:
      return char_key(erase_is_bs ? 0x7F : 8);
    default:
      return char_key(byte);
  }
}

void KeyDecoder::feed(std::span<const std::uint8_t> bytes, std::uint64_t now_ms,
                      std::vector<DecodedEvent>& events) {
  timeout(now_ms, events);
  pending_.insert(pending_.end(), bytes.begin(), bytes.end());
  last_byte_ms_ = now_ms;
  std::size_t done = 0;
  while (done < pending_.size()) {
    const std::size_t used =
        decode_one(std::span(pending_).subspan(done), /*at_end=*/false, events);
    if (used == 0) break;
    done += used;
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(done));
}

void KeyDecoder::timeout(std::uint64_t now_ms, std::vector<DecodedEvent>& events) {
  if (pending_.empty() || now_ms < last_byte_ms_ + kEscapeTimeoutMs) return;
  std::size_t done = 0;
  while (done < pending_.size()) {
    done += decode_one(std::span(pending_).subspan(done), /*at_end=*/true, events);
  }
  pending_.clear();
}

std::optional<std::uint64_t> KeyDecoder::deadline() const {
  if (pending_.empty()) return std::nullopt;
  return last_byte_ms_ + kEscapeTimeoutMs;
}

// Returns the number of bytes used, 0 when `bytes` ends inside a sequence and `at_end` is
// false; with `at_end` it always uses at least one byte.
std::size_t KeyDecoder::decode_one(std::span<const std::uint8_t> bytes, bool at_end,
                                   std::vector<DecodedEvent>& events) {
  const std::uint8_t byte = bytes[0];
  if (byte == kEsc) return decode_escape(bytes, at_end, events);
  if (byte < 0x80) {
    events.push_back(key_event(legacy_byte(byte)));
    return 1;
  }
  const Utf8 utf8 = decode_utf8(bytes, at_end);
  if (utf8.length == 0) return 0;
  if (utf8.value) {
    emit_text(*utf8.value, events);
  } else {
    events.push_back(DecodedEvent::unmappable());
  }
  return utf8.length;
}

std::size_t KeyDecoder::decode_escape(std::span<const std::uint8_t> bytes, bool at_end,
                                      std::vector<DecodedEvent>& events) {
  if (bytes.size() == 1) {
    if (!at_end) return 0;
    events.push_back(key_event(char_key(27)));
    return 1;
  }
  const std::uint8_t next = bytes[1];
  if (next == '[') return decode_csi(bytes, at_end, events);
  if (next == 'O') return decode_ss3(bytes, at_end, events);
  if (next == kEsc) {
    // Escape typed twice; the second one starts afresh.
    events.push_back(key_event(char_key(27)));
    return 1;
  }
  if (next < 0x80) {
    events.push_back(key_event(with_alt(legacy_byte(next))));
    return 2;
  }
  const Utf8 utf8 = decode_utf8(bytes.subspan(1), at_end);
  if (utf8.length == 0) return 0;
  const auto code = utf8.value ? unicode_to_cp437(*utf8.value) : std::nullopt;
  events.push_back(code ? key_event(alt_key(*code)) : DecodedEvent::unmappable());
  return 1 + utf8.length;
}

std::size_t KeyDecoder::decode_csi(std::span<const std::uint8_t> bytes, bool at_end,
                                   std::vector<DecodedEvent>& events) {
  std::size_t i = 2;
  std::size_t intermediates = 0;
  for (; i < bytes.size(); ++i) {
    const std::uint8_t b = bytes[i];
    if (b >= 0x30 && b <= 0x3F && intermediates == 0) continue;
    if (b >= 0x20 && b <= 0x2F) {
      ++intermediates;
      continue;
    }
    if (b >= 0x40 && b <= 0x7E) break;
    return i;  // not a sequence after all: drop what came so far and go on with this byte
  }
  if (i == bytes.size()) {
    if (!at_end && i < kMaxSequence) return 0;
    if (i == 2) events.push_back(key_event(alt_key('[')));
    return i;
  }
  const std::size_t length = i + 1;
  const char final_byte = static_cast<char>(bytes[i]);
  std::string_view params(reinterpret_cast<const char*>(bytes.data()) + 2, i - 2 - intermediates);
  if (intermediates > 0) return length;  // replies such as DECRPM; no key has them

  const char marker = params.empty() ? '\0' : params.front();
  if (marker == '?') {
    const Parameters p(params.substr(1));
    if (final_byte == 'u') {
      events.push_back(DecodedEvent::reply(DecodedEvent::Kind::kKittyFlagsReply, p.get(0, 0, 0)));
    } else if (final_byte == 'c') {
      events.push_back(
          DecodedEvent::reply(DecodedEvent::Kind::kDeviceAttributesReply, p.get(0, 0, 0)));
    }
    return length;
  }
  if (marker == '<' || marker == '=' || marker == '>') return length;

  const Parameters p(params);
  // Kitty's event type: 1 press, 2 repeat, 3 release. Releases never count as key presses.
  if (p.get(1, 1, 1) == 3) return length;
  const std::uint8_t mods = modifier_bits(p.get(1, 0, 1));

  if (final_byte == 'u') {
    CodeKey key{p.get(0, 0, 0), p.get(0, 1, kEmpty), p.get(0, 2, kEmpty), mods, {}};
    for (std::size_t t = 0; t < p.subs(2); ++t) {
      const int c = p.get(2, t, kEmpty);
      if (c > 0) key.text.push_back(static_cast<char32_t>(c));
    }
    emit_code_key(std::move(key), events);
    return length;
  }
  if (final_byte == '~') {
    const int number = p.get(0, 0, 0);
    if (number == 27) {
      emit_code_key({p.get(2, 0, 0), kEmpty, kEmpty, mods, {}}, events);
    } else if (const auto key = tilde_key(number)) {
      events.push_back(key_event(KeyPress::named(*key, mods)));
    }
    return length;
  }
  if (final_byte == 'Z') {
    events.push_back(
        key_event(KeyPress::named(NamedKey::kBackTab, static_cast<std::uint8_t>(mods & ~kShift))));
    return length;
  }
  if (final_byte == 'R') {
    // Legacy terminals send Shift/Ctrl/Alt+F3 as CSI 1;m R, the very form of a cursor
    // position reply for row 1.
    const bool modified_f3 = p.fields() == 2 && p.get(0, 0, 0) == 1 && mods != 0;
    if (expected_cursor_replies_ == 0 && modified_f3) {
      events.push_back(key_event(KeyPress::named(NamedKey::kF3, mods)));
    } else {
      if (expected_cursor_replies_ > 0) --expected_cursor_replies_;
      events.push_back(DecodedEvent::reply(DecodedEvent::Kind::kCursorPositionReply, p.get(0, 0, 1),
                                           p.get(1, 0, 1)));
    }
    return length;
  }
  if (const auto key = letter_key(final_byte)) {
    events.push_back(key_event(KeyPress::named(*key, mods)));
  }
  return length;  // anything else (focus, mouse, unknown) is not a key
}

std::size_t KeyDecoder::decode_ss3(std::span<const std::uint8_t> bytes, bool at_end,
                                   std::vector<DecodedEvent>& events) {
  std::size_t i = 2;
  while (i < bytes.size() && bytes[i] >= 0x30 && bytes[i] <= 0x3F) ++i;
  if (i == bytes.size()) {
    if (!at_end && i < kMaxSequence) return 0;
    if (i == 2) events.push_back(key_event(alt_key('O')));
    return i;
  }
  const std::uint8_t final_byte = bytes[i];
  if (final_byte < 0x40 || final_byte > 0x7E) {
    if (i == 2) events.push_back(key_event(alt_key('O')));
    return i;
  }
  // Some terminals put a modifier digit between SS3 and the final byte.
  const Parameters p(std::string_view(reinterpret_cast<const char*>(bytes.data()) + 2, i - 2));
  const std::uint8_t mods = modifier_bits(p.get(p.fields() - 1, 0, 1));
  if (const auto key = letter_key(static_cast<char>(final_byte))) {
    events.push_back(key_event(KeyPress::named(*key, mods)));
  } else if (final_byte == 'M') {
    events.push_back(key_event(char_key(13)));  // keypad Enter in application mode
  } else if (final_byte == 'X') {
    events.push_back(key_event(char_key('=')));
  } else if (final_byte >= 'j' && final_byte <= 'y') {
    // The application keypad: * + , - . / and the digits.
    events.push_back(key_event(char_key("*+,-./0123456789"[final_byte - 'j'])));
  }
  return i + 1;
}

}  // namespace platform
