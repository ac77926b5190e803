// Terminal input bytes to key presses: a pure decoder of bytes and time, with no I/O inside.
//
// It understands the legacy byte forms (control bytes, ESC as an Alt prefix, CSI and SS3 cursor,
// editing and function keys with modifiers), rxvt's forms of those keys (CSI n ^, $ and @ for
// Ctrl, Shift and Ctrl+Shift, CSI a-d and SS3 a-d for Shift and Ctrl with the arrows), ESC
// before a special key's sequence for Alt with it, xterm's modifyOtherKeys form CSI 27;m;k ~,
// the kitty keyboard protocol CSI code[:shifted[:base]][;mods[:event]][;text] u, UTF-8 text, and
// the replies to the queries the keyboard sends, which never become keys. Reports nobody asked
// for are swallowed whole, never typed: control strings (OSC, DCS, APC, PM, SOS) to their BEL or
// ST, X10 mouse reports with their three bytes, and sequences of any length to their final byte.
// What a key means once it is known (Ctrl and Alt with a character, the control keys, the keypad,
// modifiers alone) is the PC keyboard's (platform/pc_keyboard.h); the decoder only reads the bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/key_press.h"

namespace platform {

// A lone ESC with nothing after it for this long is the Escape key, not the start of a
// sequence. Terminals write a whole sequence at once, so its bytes arrive far closer together.
inline constexpr std::uint64_t kEscapeTimeoutMs = 30;

// A character typed as UTF-8 whose bytes arrive apart (a slow or laggy link, a terminal
// behind a serial line or a remote shell) is waited for this long after each of its bytes; a
// character still cut short then is dropped, with one beep for it and its continuation bytes
// if they straggle in later. ESC keeps its own, much shorter, timeout.
inline constexpr std::uint64_t kTextTimeoutMs = 500;

// A report being swallowed (a control string before its terminator, a sequence too long for any
// key before its final byte) that has had no byte for this long is given up, so that a report
// cut short, or a terminal that never ends one, cannot take the keys typed after it for ever.
// Terminals write a report at once, far faster than this.
inline constexpr std::uint64_t kReportTimeoutMs = 250;

// The kitty keyboard protocol flags the keyboard asks for: disambiguated escape codes (1),
// alternate keys (4) so shifted and base-layout keys are known, all keys as escape codes (8),
// which is what reports Shift, Ctrl and Alt pressed alone, and the associated text (16), so
// typed text stays exact on every layout. No release events (2): releases never count here.
inline constexpr int kKittyFlags = 1 | 4 | 8 | 16;

// A modifier press without a modifier bit holds its key's kitty code less this in `code`.
inline constexpr int kLoneKeyCodeBase = 0xE000;

struct DecoderOptions {
  // The byte the terminal's Backspace key sends (the terminal's erase character). When it is
  // 0x08, 0x7F is the character 0x7F; otherwise 0x7F is Backspace and 0x08 is Ctrl+Backspace,
  // the character 0x7F.
  std::uint8_t erase = 0x7F;
};

struct DecodedEvent {
  enum class Kind : std::uint8_t {
    kKey,                    // `press`
    kUnmappable,             // a character with no code page 437 form: the keyboard beeps
    kKittyFlagsReply,        // CSI ? flags u: `value` = the flags in force
    kDeviceAttributesReply,  // CSI ? ... c: `value` = the first attribute
    // DCS 1 $ r N SP q ST: `value` = the cursor's shape N (0 to 6, as CSI N SP q sets it);
    // DCS 0 $ r ST: the terminal does not say, `value` = kShapeNotKnown.
    kCursorShapeReply,
  };
  static constexpr int kShapeNotKnown = -1;

  Kind kind = Kind::kKey;
  KeyPress press{};
  int value = 0;

  static DecodedEvent key(KeyPress p) { return {Kind::kKey, p}; }
  static DecodedEvent unmappable() { return {Kind::kUnmappable}; }
  static DecodedEvent reply(Kind kind, int v) { return {kind, {}, v}; }

  friend bool operator==(const DecodedEvent&, const DecodedEvent&) = default;
};

// How the decoder maps terminal keys to the console's keys where there is a choice:
// - Ctrl+Break is Ctrl+Pause, reported by the kitty protocol: NamedKey::kBreak with kCtrl.
//   Legacy terminals send nothing for Pause; there Ctrl+C is the only break key.
// - Ctrl+PrtSc is the kitty protocol's PrintScreen with Ctrl: NamedKey::kPrintScreen with kCtrl.
// - The NUL byte (Ctrl+2, Ctrl+@, Ctrl+Space on most terminals) is NamedKey::kCtrl2 with kCtrl.
// - Ctrl+Enter is the character 10, Ctrl+Backspace the character 0x7F.
// - Alt with a key is NamedKey::kAltChar holding the key's code page 437 character, letters in
//   lower case: Alt+Shift+A is Alt+a, as on a console keyboard.
// - ESC ESC is Alt+Esc (NamedKey::kAltChar holding 27) when both arrive within the Escape
//   timeout; Escape typed twice by hand arrives further apart and is two Escape keys.
// - Shift+F1 and Shift+F2 on rxvt send the codes of F11 and F12 and are taken for those.
// - Caps Lock, Num Lock, Scroll Lock, Super, Hyper and Level 5 Shift pressed alone are
//   modifier presses without a modifier bit: a key press that queues nothing. Such a press
//   says which key it was in `code`, its kitty code less kLoneKeyCodeBase, so that a trace can
//   name it. Shift, Ctrl and Alt (Meta and AltGr among them) are named by their bit.
class KeyDecoder {
 public:
  explicit KeyDecoder(DecoderOptions options = {}) : options_(options) {}

  // Decodes `bytes` received at `now_ms`, appending the events they complete. A sequence cut
  // short by the end of `bytes` waits for the next feed, or for timeout().
  void feed(std::span<const std::uint8_t> bytes, std::uint64_t now_ms,
            std::vector<DecodedEvent>& events);
  // Once deadline() has passed, decides what a pending partial sequence was: a lone ESC is the
  // Escape key, ESC ESC is Alt+Esc, ESC [ and ESC O are Alt+[ and Alt+O, ESC with the introducer
  // of a control string is Alt with that key, anything else is dropped, and so is a report still
  // being swallowed.
  void timeout(std::uint64_t now_ms, std::vector<DecodedEvent>& events);
  // When timeout() must be called: while a partial sequence is pending or a report is being
  // swallowed.
  std::optional<std::uint64_t> deadline() const;

 private:
  std::size_t decode_one(std::span<const std::uint8_t> bytes, bool at_end,
                         std::vector<DecodedEvent>& events);
  std::size_t decode_escape(std::span<const std::uint8_t> bytes, bool at_end,
                            std::vector<DecodedEvent>& events);
  std::size_t decode_double_escape(std::span<const std::uint8_t> bytes, bool at_end,
                                   std::vector<DecodedEvent>& events);
  std::size_t decode_sequence(std::span<const std::uint8_t> bytes, bool at_end,
                              std::vector<DecodedEvent>& events);
  std::size_t decode_alt_sequence(std::span<const std::uint8_t> bytes, bool at_end,
                                  std::vector<DecodedEvent>& events);
  std::size_t swallow(std::span<const std::uint8_t> bytes, bool at_end,
                      std::vector<DecodedEvent>& events);
  void end_control_string(std::vector<DecodedEvent>& events);
  void decode_pending(bool at_end, std::vector<DecodedEvent>& events);
  KeyPress legacy_byte(std::uint8_t byte) const;
  bool inside_text() const;

  // What is being swallowed: a control string (OSC, DCS, APC, PM, SOS) to its terminator, or a
  // sequence too long for any key or reply to its final byte.
  enum class Swallowing : std::uint8_t { kNothing, kControlString, kLongSequence };

  DecoderOptions options_;
  std::vector<std::uint8_t> pending_;
  std::uint64_t last_byte_ms_ = 0;
  // A character cut short by the text timeout has been dropped: its continuation bytes, if
  // they still come, go with it, unheard.
  bool dropping_continuations_ = false;
  Swallowing swallowing_ = Swallowing::kNothing;
  std::uint8_t string_introducer_ = 0;
  std::string string_body_;  // the control string's first bytes, as many as any answer needs
};

}  // namespace platform
