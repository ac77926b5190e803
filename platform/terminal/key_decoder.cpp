#include "platform/terminal/key_decoder.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "platform/cp437.h"
#include "platform/pc_keyboard.h"

namespace platform {
namespace {

constexpr std::uint8_t kEsc = 0x1B;
// Longer than any key or reply this program asks for; a runaway sequence is dropped.
constexpr std::size_t kMaxSequence = 128;
constexpr int kEmpty = -1;

// Kitty's codes for keys without a Unicode character.
constexpr int kKittyCapsLock = 57358;
constexpr int kKittyScrollLock = 57359;
constexpr int kKittyNumLock = 57360;
constexpr int kKittyPrintScreen = 57361;
constexpr int kKittyPause = 57362;
constexpr int kKittyKeypad0 = 57399;
constexpr int kKittyKeypadBegin = 57427;
constexpr int kKittyLeftShift = 57441;
constexpr int kKittyLevel5Shift = 57454;
static_assert(kKittyLevel5Shift - kLoneKeyCodeBase < 256 && kKittyCapsLock > kLoneKeyCodeBase);
// Kitty numbers the keypad's keys in the order of KeypadKey.
static_assert(kKittyKeypadBegin - kKittyKeypad0 == static_cast<int>(KeypadKey::kBegin));

DecodedEvent key_event(KeyPress p) { return DecodedEvent::key(p); }

KeyPress char_key(int code) { return KeyPress::character(static_cast<std::uint8_t>(code)); }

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
  const auto press = typed_text(c);
  events.push_back(press ? key_event(*press) : DecodedEvent::unmappable());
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

// A key named by a number or a final byte, in the tables below, with the modifiers that the
// number or byte itself stands for.
template <typename Id>
struct KeyEntry {
  Id id;
  NamedKey key;
  std::uint8_t mods = 0;
};

template <typename Id, std::size_t N>
constexpr std::optional<KeyEntry<Id>> find_key(const std::array<KeyEntry<Id>, N>& table, Id id) {
  for (const auto& entry : table) {
    if (entry.id == id) return entry;
  }
  return std::nullopt;
}

// The keys of CSI n ~, by n. Above F12 these are rxvt's numbers for Shift with F3 to F10 (and
// the Linux console's): rxvt gives Shift+F1 to F10 the codes of F11 to F20. So Shift+F1 and
// Shift+F2 send 23 and 24, the very codes of F11 and F12, which every terminal sends for those
// keys; bytes cannot tell them apart, and they stay F11 and F12. Keyboards with real F13 to
// F20 keys are rare, and under the kitty protocol those send codes of their own.
constexpr std::array<KeyEntry<int>, 28> kTildeKeys = {{
    {1, NamedKey::kHome},         {2, NamedKey::kInsert},      {3, NamedKey::kDelete},
    {4, NamedKey::kEnd},          {5, NamedKey::kPageUp},      {6, NamedKey::kPageDown},
    {7, NamedKey::kHome},         {8, NamedKey::kEnd},         {11, NamedKey::kF1},
    {12, NamedKey::kF2},          {13, NamedKey::kF3},         {14, NamedKey::kF4},
    {15, NamedKey::kF5},          {17, NamedKey::kF6},         {18, NamedKey::kF7},
    {19, NamedKey::kF8},          {20, NamedKey::kF9},         {21, NamedKey::kF10},
    {23, NamedKey::kF11},         {24, NamedKey::kF12},        {25, NamedKey::kF3, kShift},
    {26, NamedKey::kF4, kShift},  {28, NamedKey::kF5, kShift}, {29, NamedKey::kF6, kShift},
    {31, NamedKey::kF7, kShift},  {32, NamedKey::kF8, kShift}, {33, NamedKey::kF9, kShift},
    {34, NamedKey::kF10, kShift},
}};

// The final bytes of the CSI n ~ keys: xterm's ~, and rxvt's ^ for Ctrl, $ for Shift and @
// for Ctrl+Shift.
constexpr std::array<KeyEntry<char>, 4> kTildeFinals = {{
    {'~', NamedKey::kNone},
    {'^', NamedKey::kNone, kCtrl},
    {'$', NamedKey::kNone, kShift},
    {'@', NamedKey::kNone, kCtrl | kShift},
}};

// The keys of CSI X and SS3 X, by the final byte X.
constexpr std::array<KeyEntry<char>, 11> kLetterKeys = {{
    {'A', NamedKey::kUp},
    {'B', NamedKey::kDown},
    {'C', NamedKey::kRight},
    {'D', NamedKey::kLeft},
    {'H', NamedKey::kHome},
    {'F', NamedKey::kEnd},
    {'E', NamedKey::kOther},  // keypad 5 without Num Lock
    {'P', NamedKey::kF1},
    {'Q', NamedKey::kF2},
    {'R', NamedKey::kF3},
    {'S', NamedKey::kF4},
}};

// rxvt's arrows with a modifier: CSI a to d with Shift, SS3 a to d with Ctrl.
constexpr std::array<KeyEntry<char>, 4> kRxvtArrowKeys = {{
    {'a', NamedKey::kUp},
    {'b', NamedKey::kDown},
    {'c', NamedKey::kRight},
    {'d', NamedKey::kLeft},
}};

// The application keypad's SS3 keys j to y, in order.
constexpr std::array<KeypadKey, 16> kApplicationKeypad = {
    KeypadKey::kMultiply, KeypadKey::kAdd,    KeypadKey::kSeparator, KeypadKey::kSubtract,
    KeypadKey::kDecimal,  KeypadKey::kDivide, KeypadKey::k0,         KeypadKey::k1,
    KeypadKey::k2,        KeypadKey::k3,      KeypadKey::k4,         KeypadKey::k5,
    KeypadKey::k6,        KeypadKey::k7,      KeypadKey::k8,         KeypadKey::k9,
};

// Kitty's modifier keys 57441 to 57454: left and right Shift, Ctrl, Alt, Super, Hyper, Meta,
// then AltGr and Level 5.
constexpr std::array<ModifierKey, 14> kKittyModifierKeys = {
    ModifierKey::kShiftKey, ModifierKey::kCtrlKey,     ModifierKey::kAltKey,
    ModifierKey::kSuper,    ModifierKey::kHyper,       ModifierKey::kMeta,
    ModifierKey::kShiftKey, ModifierKey::kCtrlKey,     ModifierKey::kAltKey,
    ModifierKey::kSuper,    ModifierKey::kHyper,       ModifierKey::kMeta,
    ModifierKey::kAltGraph, ModifierKey::kLevel5Shift,
};

// Kitty's lock keys 57358 to 57360.
constexpr std::array<ModifierKey, 3> kKittyLockKeys = {
    ModifierKey::kCapsLock, ModifierKey::kScrollLock, ModifierKey::kNumLock};
static_assert(kKittyNumLock - kKittyCapsLock + 1 == kKittyLockKeys.size() &&
              kKittyScrollLock == kKittyCapsLock + 1);

// A key given by its Unicode code, as kitty's CSI u and xterm's CSI 27;m;k ~ report it.
struct CodeKey {
  int code = 0;
  int shifted = kEmpty;  // the key with Shift, when kitty reports alternate keys
  int base = kEmpty;     // the key on the standard layout
  std::uint8_t mods = 0;
  std::vector<char32_t> text;  // what the key typed, when the terminal says so
};

// Shift, Ctrl, Alt, a lock key and the like pressed alone, whatever the modifier field says
// (terminals disagree on whether it includes the key itself). A press without a modifier bit
// names its key in `code`, for traces.
std::optional<KeyPress> kitty_modifier_key(int code, std::uint8_t mods) {
  KeyPress press;
  if (code >= kKittyLeftShift && code <= kKittyLevel5Shift) {
    press = modifier_alone(kKittyModifierKeys[static_cast<std::size_t>(code - kKittyLeftShift)]);
  } else if (code >= kKittyCapsLock && code <= kKittyNumLock) {
    press = lock_or_break(kKittyLockKeys[static_cast<std::size_t>(code - kKittyCapsLock)], mods);
  } else {
    return std::nullopt;
  }
  if (press.kind == KeyPress::Kind::kModifier && press.modifiers == 0) {
    press.code = static_cast<std::uint8_t>(code - kLoneKeyCodeBase);
  }
  return press;
}

// Kitty's keys without a Unicode character, the keypad's among them.
std::optional<KeyPress> functional_key(int code, std::uint8_t mods) {
  if (code == kKittyPrintScreen) return KeyPress::named(NamedKey::kPrintScreen, mods);
  if (code == kKittyPause) return pause_key(mods);
  if (code >= kKittyKeypad0 && code <= kKittyKeypadBegin) {
    return keypad_key(static_cast<KeypadKey>(code - kKittyKeypad0), mods);
  }
  if (code >= 0xE000 && code <= 0xF8FF) {
    return KeyPress::named(NamedKey::kOther, mods);  // F13 to F35, Menu, media keys
  }
  return std::nullopt;
}

// Escape, Enter, Tab and Backspace, whose control codes stand for keys of their own.
std::optional<ControlKey> control_key_of(int code) {
  switch (code) {
    case 27:
      return ControlKey::kEscape;
    case 13:
      return ControlKey::kEnter;
    case 9:
      return ControlKey::kTab;
    case 8:
    case 127:
      return ControlKey::kBackspace;
    default:
      return std::nullopt;
  }
}

void emit_code_key(const CodeKey& key, std::vector<DecodedEvent>& events) {
  if (const auto press = kitty_modifier_key(key.code, key.mods)) {
    events.push_back(key_event(*press));
    return;
  }
  if (const auto press = functional_key(key.code, key.mods)) {
    events.push_back(key_event(*press));
    return;
  }
  if (const auto control = control_key_of(key.code)) {
    events.push_back(key_event(control_key(*control, key.mods)));
    return;
  }
  const bool ctrl = (key.mods & kCtrl) != 0;
  const bool alt = (key.mods & kAlt) != 0;
  // Text the key typed, when the terminal says it: exact for every layout and dead key. Where
  // AltGr is reported as Ctrl+Alt, the text is what it typed.
  if (ctrl == alt && !key.text.empty()) {
    for (const char32_t c : key.text) emit_text(c, events);
    return;
  }
  int typed = key.code;
  if (key.mods & kShift) {
    if (key.shifted > 0) {
      typed = key.shifted;
    } else if (typed >= 'a' && typed <= 'z') {
      typed = typed - 'a' + 'A';
    }
  }
  if (typed <= 0 && !ctrl && !alt) return;
  const auto unicode = [](int c) { return c > 0 ? static_cast<char32_t>(c) : U'\0'; };
  const auto press = character_key({.typed = unicode(typed),
                                    .unshifted = unicode(key.code),
                                    .standard = unicode(key.base),
                                    .modifiers = key.mods});
  events.push_back(press ? key_event(*press) : DecodedEvent::unmappable());
}

// How an escape sequence ends, apart from what it means: ESC, the introducer ('[' for CSI,
// 'O' for SS3), parameter bytes, for CSI intermediate bytes, and a final byte.
struct Frame {
  enum class Status : std::uint8_t {
    kIncomplete,  // more bytes may follow
    kPrefixOnly,  // ESC and the introducer alone: Alt with that character
    kBroken,      // not a sequence after all: drop `length` bytes and go on from there
    kOverlong,    // longer than any key or reply: `length` bytes so far, the rest to its final
    kComplete,
  };
  Status status = Status::kIncomplete;
  std::size_t length = 0;  // ESC and the introducer included
  std::string_view params;
  bool intermediates = false;
  char final_byte = 0;
};

// Whether `bytes` from the third on are digits and nothing else.
bool digits_only(std::span<const std::uint8_t> bytes) {
  if (bytes.size() <= 2) return false;
  for (const std::uint8_t b : bytes.subspan(2)) {
    if (b < '0' || b > '9') return false;
  }
  return true;
}

// X10 mouse reports, CSI M and three raw bytes: button, column and row.
constexpr std::size_t kMouseReportLength = 6;

Frame frame_sequence(std::span<const std::uint8_t> bytes, bool at_end) {
  const bool csi = bytes[1] == '[';
  if (csi && bytes.size() > 2 && bytes[2] == 'M') {
    if (bytes.size() >= kMouseReportLength) {
      return {Frame::Status::kComplete, kMouseReportLength, {}, false, 'M'};
    }
    return at_end ? Frame{Frame::Status::kBroken, bytes.size()} : Frame{};
  }
  std::size_t i = 2;
  std::size_t intermediates = 0;
  for (; i < bytes.size(); ++i) {
    const std::uint8_t b = bytes[i];
    // rxvt ends Shift with a tilde key on '$', an intermediate byte by the standard; no reply
    // has one right after a plain number.
    if (csi && b == '$' && digits_only(bytes.first(i))) break;
    if (b >= 0x30 && b <= 0x3F && intermediates == 0) continue;
    if (csi && b >= 0x20 && b <= 0x2F) {
      ++intermediates;
      continue;
    }
    if (b >= 0x40 && b <= 0x7E) break;
    // Any other byte ends the sequence. An SS3 cut short at once was Alt+O.
    if (!csi && i == 2) return {Frame::Status::kPrefixOnly, 2};
    return {Frame::Status::kBroken, i};
  }
  if (i == bytes.size()) {
    if (!at_end) return i < kMaxSequence ? Frame{} : Frame{Frame::Status::kOverlong, i};
    if (i == 2) return {Frame::Status::kPrefixOnly, 2};
    return {Frame::Status::kBroken, i};
  }
  // However it arrived, a sequence longer than any key or reply is a report of no use here.
  if (i >= kMaxSequence) return {Frame::Status::kBroken, i + 1};
  const std::string_view params(reinterpret_cast<const char*>(bytes.data()) + 2,
                                i - 2 - intermediates);
  return {Frame::Status::kComplete, i + 1, params, intermediates > 0, static_cast<char>(bytes[i])};
}

void emit_key(NamedKey key, std::uint8_t mods, std::vector<DecodedEvent>& events) {
  events.push_back(key_event(KeyPress::named(key, mods)));
}

template <typename Id>
void emit_key(const std::optional<KeyEntry<Id>>& entry, std::uint8_t mods,
              std::vector<DecodedEvent>& events) {
  if (entry) emit_key(entry->key, static_cast<std::uint8_t>(entry->mods | mods), events);
}

// CSI ? ... u and CSI ? ... c: the replies to the keyboard's queries.
void dispatch_reply(const Frame& frame, std::vector<DecodedEvent>& events) {
  const Parameters p(frame.params.substr(1));
  if (frame.final_byte == 'u') {
    events.push_back(DecodedEvent::reply(DecodedEvent::Kind::kKittyFlagsReply, p.get(0, 0, 0)));
  } else if (frame.final_byte == 'c') {
    events.push_back(
        DecodedEvent::reply(DecodedEvent::Kind::kDeviceAttributesReply, p.get(0, 0, 0)));
  }
}

// CSI n ~ (rxvt: ^ $ @), with xterm's modifyOtherKeys form CSI 27;m;k ~.
void dispatch_tilde(const Parameters& p, std::uint8_t mods, char final_byte,
                    std::vector<DecodedEvent>& events) {
  const int number = p.get(0, 0, 0);
  if (number == 27 && final_byte == '~') {
    emit_code_key({p.get(2, 0, 0), kEmpty, kEmpty, mods, {}}, events);
    return;
  }
  if (const auto final_entry = find_key(kTildeFinals, final_byte)) {
    mods = static_cast<std::uint8_t>(mods | final_entry->mods);
  }
  emit_key(find_key(kTildeKeys, number), mods, events);
}

// CSI u, the kitty keyboard protocol: code[:shifted[:base]];mods[:event];text.
void dispatch_kitty(const Parameters& p, std::uint8_t mods, std::vector<DecodedEvent>& events) {
  CodeKey key{p.get(0, 0, 0), p.get(0, 1, kEmpty), p.get(0, 2, kEmpty), mods, {}};
  for (std::size_t t = 0; t < p.subs(2); ++t) {
    const int c = p.get(2, t, kEmpty);
    if (c > 0) key.text.push_back(static_cast<char32_t>(c));
  }
  emit_code_key(std::move(key), events);
}

void dispatch_csi(const Frame& frame, std::vector<DecodedEvent>& events) {
  if (frame.intermediates) return;  // replies such as DECRPM; no key has them
  const char marker = frame.params.empty() ? '\0' : frame.params.front();
  if (marker == '?') return dispatch_reply(frame, events);
  if (marker == '<' || marker == '=' || marker == '>') return;

  const Parameters p(frame.params);
  // Kitty's event type: 1 press, 2 repeat, 3 release. Releases never count as key presses.
  if (p.get(1, 1, 1) == 3) return;
  const std::uint8_t mods = modifier_bits(p.get(1, 0, 1));
  switch (frame.final_byte) {
    case 'u':
      return dispatch_kitty(p, mods, events);
    case '~':
    case '^':
    case '$':
    case '@':
      return dispatch_tilde(p, mods, frame.final_byte, events);
    case 'Z':
      return emit_key(NamedKey::kBackTab, static_cast<std::uint8_t>(mods & ~kShift), events);
    case 'R':
      // Legacy terminals send Shift/Ctrl/Alt+F3 as CSI 1;m R. Any other CSI ... R is a cursor
      // position report, which this keyboard never asks for.
      if (p.fields() == 2 && p.get(0, 0, 0) == 1 && mods != 0) {
        emit_key(NamedKey::kF3, mods, events);
      }
      return;
    default:
      if (const auto rxvt = find_key(kRxvtArrowKeys, frame.final_byte)) {
        return emit_key(rxvt, kShift | mods, events);
      }
      // Anything else (focus, mouse, unknown) is not a key.
      return emit_key(find_key(kLetterKeys, frame.final_byte), mods, events);
  }
}

// The keypad in application mode: SS3 M is Enter, SS3 X the equals key, SS3 j to y the rest.
std::optional<KeypadKey> application_keypad_key(char final_byte) {
  if (final_byte == 'M') return KeypadKey::kEnter;
  if (final_byte == 'X') return KeypadKey::kEqual;
  if (final_byte >= 'j' && final_byte <= 'y') {
    return kApplicationKeypad[static_cast<std::size_t>(final_byte - 'j')];
  }
  return std::nullopt;
}

void dispatch_ss3(const Frame& frame, std::vector<DecodedEvent>& events) {
  // Some terminals put a modifier digit between SS3 and the final byte.
  const Parameters p(frame.params);
  const std::uint8_t mods = modifier_bits(p.get(p.fields() - 1, 0, 1));
  const char final_byte = frame.final_byte;
  if (const auto key = find_key(kLetterKeys, final_byte)) {
    emit_key(key, mods, events);
  } else if (const auto rxvt = find_key(kRxvtArrowKeys, final_byte)) {
    emit_key(rxvt, kCtrl | mods, events);
  } else if (const auto keypad = application_keypad_key(final_byte)) {
    if (const auto press = keypad_key(*keypad, 0)) events.push_back(key_event(*press));
  }
}

void dispatch(std::uint8_t introducer, const Frame& frame, std::vector<DecodedEvent>& events) {
  if (introducer == '[') {
    dispatch_csi(frame, events);
  } else {
    dispatch_ss3(frame, events);
  }
}

// Whether `byte` after ESC opens a control string: OSC, DCS, APC, PM or SOS.
bool opens_control_string(std::uint8_t byte) {
  return byte == ']' || byte == 'P' || byte == '_' || byte == '^' || byte == 'X';
}

// Whether `first`, the byte after ESC and the introducer, can begin a report: an OSC's number
// (or xterm's l and L of the window's title and icon label), a DCS's parameters or
// intermediates, any printable byte in the others. Alt+Shift+P with a letter right after it is
// ESC P and that letter: two keys, not a DCS.
bool begins_control_string(std::uint8_t introducer, std::uint8_t first) {
  switch (introducer) {
    case ']':
      return (first >= '0' && first <= '9') || first == 'l' || first == 'L';
    case 'P':
      return first >= 0x20 && first <= 0x3F;
    default:
      return first >= 0x20 && first <= 0x7E;
  }
}

// The terminal's answer to a request for one of its settings: DCS 1 $ r, the setting, ST where
// it knows the setting, DCS 0 $ r ST where it does not. The one setting the keyboard asks for
// is the cursor's shape, "N SP q".
void dispatch_setting_answer(std::string_view body, std::vector<DecodedEvent>& events) {
  const bool known = body.starts_with("1$r");
  if (!known && !body.starts_with("0$r")) return;
  const std::string_view setting = body.substr(3);
  // A known setting other than the cursor's shape answers nothing the keyboard asked.
  if (known && !setting.ends_with(" q")) return;
  int shape = DecodedEvent::kShapeNotKnown;
  if (known && setting.size() == 3 && setting[0] >= '0' && setting[0] <= '6') {
    shape = setting[0] - '0';
  }
  events.push_back(DecodedEvent::reply(DecodedEvent::Kind::kCursorShapeReply, shape));
}

// A control string that has ended: what it says, where it is an answer the keyboard asked for.
// Anything else (a colour, the clipboard, a version, an application's own string) is no key.
void dispatch_control_string(std::uint8_t introducer, std::string_view body,
                             std::vector<DecodedEvent>& events) {
  if (introducer == 'P') dispatch_setting_answer(body, events);
}

}  // namespace

// ESC [ or ESC O and what follows: the bytes used, 0 while the sequence may go on.
std::size_t KeyDecoder::decode_sequence(std::span<const std::uint8_t> bytes, bool at_end,
                                        std::vector<DecodedEvent>& events) {
  const Frame frame = frame_sequence(bytes, at_end);
  switch (frame.status) {
    case Frame::Status::kIncomplete:
      return 0;
    case Frame::Status::kPrefixOnly:
      events.push_back(key_event(KeyPress::alt(bytes[1])));
      return 2;
    case Frame::Status::kOverlong:
      swallowing_ = Swallowing::kLongSequence;
      return frame.length;
    case Frame::Status::kBroken:
      return frame.length;
    case Frame::Status::kComplete:
      break;
  }
  dispatch(bytes[1], frame, events);
  return frame.length;
}

// ESC before a key's own sequence: Alt with that key, as rxvt sends it (and xterm with
// metaSendsEscape). A sequence that is no key came after the Escape key.
std::size_t KeyDecoder::decode_alt_sequence(std::span<const std::uint8_t> bytes, bool at_end,
                                            std::vector<DecodedEvent>& events) {
  const std::span<const std::uint8_t> rest = bytes.subspan(1);
  const Frame frame = frame_sequence(rest, at_end);
  switch (frame.status) {
    case Frame::Status::kIncomplete:
      return 0;
    case Frame::Status::kPrefixOnly:
      events.push_back(key_event(KeyPress::alt(kEsc)));  // Alt+Esc, then the rest afresh
      return 2;
    case Frame::Status::kOverlong:
      events.push_back(key_event(char_key(kEsc)));
      swallowing_ = Swallowing::kLongSequence;
      return 1 + frame.length;
    case Frame::Status::kBroken:
      return 1 + frame.length;
    case Frame::Status::kComplete:
      break;
  }
  std::vector<DecodedEvent> sequence;
  dispatch(rest[1], frame, sequence);
  const bool keys = std::any_of(sequence.begin(), sequence.end(), [](const DecodedEvent& e) {
    return e.kind == DecodedEvent::Kind::kKey;
  });
  if (!keys) events.push_back(key_event(char_key(kEsc)));
  for (DecodedEvent& event : sequence) {
    if (event.kind == DecodedEvent::Kind::kKey) event.press = with_alt(event.press);
    events.push_back(event);
  }
  return 1 + frame.length;
}

// The bytes of a report being swallowed, up to its end: the used count, 0 while the report's end
// may still be coming. A control string ends at BEL or ST (ESC \\) and is dispatched there; CAN
// or SUB abandons it, and an ESC that starts anything else ends it unfinished, that ESC going
// on as the start of what follows. An over-long sequence ends at its final byte, or unfinished
// at a byte that cannot be in it.
std::size_t KeyDecoder::swallow(std::span<const std::uint8_t> bytes, bool at_end,
                                std::vector<DecodedEvent>& events) {
  constexpr std::uint8_t kBell = 0x07;
  constexpr std::uint8_t kCancel = 0x18;
  constexpr std::uint8_t kSubstitute = 0x1A;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::uint8_t b = bytes[i];
    if (swallowing_ == Swallowing::kLongSequence) {
      if (b >= 0x20 && b <= 0x3F) continue;
      swallowing_ = Swallowing::kNothing;
      return b >= 0x40 && b <= 0x7E ? i + 1 : i;
    }
    if (b == kBell) {
      end_control_string(events);
      return i + 1;
    }
    if (b == kCancel || b == kSubstitute) {
      swallowing_ = Swallowing::kNothing;
      return i + 1;
    }
    if (b == kEsc) {
      if (i + 1 == bytes.size()) {
        if (!at_end) return i;
        swallowing_ = Swallowing::kNothing;  // a string cut short at its ESC: all of it dropped
        return bytes.size();
      }
      if (bytes[i + 1] == '\\') {
        end_control_string(events);
        return i + 2;
      }
      swallowing_ = Swallowing::kNothing;
      return i;
    }
    if (string_body_.size() < kMaxSequence) string_body_.push_back(static_cast<char>(b));
  }
  return bytes.size();
}

void KeyDecoder::end_control_string(std::vector<DecodedEvent>& events) {
  swallowing_ = Swallowing::kNothing;
  dispatch_control_string(string_introducer_, string_body_, events);
}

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
  decode_pending(/*at_end=*/false, events);
}

void KeyDecoder::timeout(std::uint64_t now_ms, std::vector<DecodedEvent>& events) {
  if (swallowing_ != Swallowing::kNothing) {
    // A report cut short for good: what came of it is dropped.
    if (now_ms < last_byte_ms_ + kReportTimeoutMs) return;
    swallowing_ = Swallowing::kNothing;
    pending_.clear();
    return;
  }
  const auto due = deadline();
  if (!due || now_ms < *due) return;
  const bool text = inside_text();
  decode_pending(/*at_end=*/true, events);
  dropping_continuations_ = text;
}

std::optional<std::uint64_t> KeyDecoder::deadline() const {
  if (swallowing_ != Swallowing::kNothing) return last_byte_ms_ + kReportTimeoutMs;
  if (pending_.empty()) return std::nullopt;
  return last_byte_ms_ + (inside_text() ? kTextTimeoutMs : kEscapeTimeoutMs);
}

// Whether what is pending ends inside a character's UTF-8 bytes, alone or after ESC (Alt with
// it). Everything before that has been decoded, so the character starts the pending bytes.
bool KeyDecoder::inside_text() const {
  const std::size_t lead = !pending_.empty() && pending_[0] == kEsc ? 1 : 0;
  return pending_.size() > lead && pending_[lead] >= 0xC2 && pending_[lead] <= 0xF4;
}

// Decodes what is pending, as far as it can be decoded: with `at_end`, all of it. The bytes of a
// report being swallowed are taken as they come, so that no report, however long, is kept.
void KeyDecoder::decode_pending(bool at_end, std::vector<DecodedEvent>& events) {
  std::size_t done = 0;
  while (done < pending_.size()) {
    const std::span<const std::uint8_t> rest = std::span(pending_).subspan(done);
    const bool swallowing = swallowing_ != Swallowing::kNothing;
    const std::size_t used =
        swallowing ? swallow(rest, at_end, events) : decode_one(rest, at_end, events);
    // A report that ended right there leaves its next byte to be decoded afresh.
    if (used == 0 && (!swallowing || swallowing_ != Swallowing::kNothing)) break;
    done += used;
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(done));
}

// Returns the number of bytes used, 0 when `bytes` ends inside a sequence and `at_end` is
// false; with `at_end` it always uses at least one byte.
std::size_t KeyDecoder::decode_one(std::span<const std::uint8_t> bytes, bool at_end,
                                   std::vector<DecodedEvent>& events) {
  const std::uint8_t byte = bytes[0];
  if (dropping_continuations_ && (byte & 0xC0) == 0x80) return 1;
  dropping_continuations_ = false;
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
  if (next == '[' || next == 'O') return decode_sequence(bytes, at_end, events);
  if (next == kEsc) return decode_double_escape(bytes, at_end, events);
  // A control string: a report, swallowed whole. ESC and its introducer alone, with nothing
  // after them within the Escape timeout, were Alt with that key, and so were they before a
  // byte no report begins with.
  if (opens_control_string(next) && (bytes.size() > 2 || !at_end)) {
    if (bytes.size() == 2) return 0;
    if (!begins_control_string(next, bytes[2])) {
      events.push_back(key_event(with_alt(legacy_byte(next))));
      return 2;
    }
    swallowing_ = Swallowing::kControlString;
    string_introducer_ = next;
    string_body_.clear();
    return 2;
  }
  if (next < 0x80) {
    events.push_back(key_event(with_alt(legacy_byte(next))));
    return 2;
  }
  const Utf8 utf8 = decode_utf8(bytes.subspan(1), at_end);
  if (utf8.length == 0) return 0;
  const auto code = utf8.value ? unicode_to_cp437(*utf8.value) : std::nullopt;
  events.push_back(code ? key_event(KeyPress::alt(*code)) : DecodedEvent::unmappable());
  return 1 + utf8.length;
}

// Two ESC bytes in one read, or within the Escape timeout: Alt with the Escape key, or Alt with
// the special key whose sequence follows. Escape typed twice by hand arrives in two reads,
// further apart than the timeout, and stays two Escape keys.
std::size_t KeyDecoder::decode_double_escape(std::span<const std::uint8_t> bytes, bool at_end,
                                             std::vector<DecodedEvent>& events) {
  if (bytes.size() == 2 && !at_end) return 0;
  if (bytes.size() > 2 && (bytes[2] == '[' || bytes[2] == 'O')) {
    return decode_alt_sequence(bytes, at_end, events);
  }
  // The Escape key, then a report.
  if (bytes.size() > 2 && opens_control_string(bytes[2]) && (bytes.size() > 3 || !at_end)) {
    if (bytes.size() == 3) return 0;
    if (begins_control_string(bytes[2], bytes[3])) {
      events.push_back(key_event(char_key(kEsc)));
      return 1;
    }
  }
  events.push_back(key_event(KeyPress::alt(kEsc)));
  return 2;
}

}  // namespace platform
