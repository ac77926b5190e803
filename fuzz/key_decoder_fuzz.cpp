// The terminal key decoder on arbitrary bytes arriving in arbitrary pieces at arbitrary times.
//
// Input: one option byte (bit 0: the terminal's erase character is 0x08; the rest: how the bytes
// are cut into reads), then the bytes the terminal sends.
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "platform/terminal/key_decoder.h"

namespace {

using platform::DecodedEvent;
using platform::KeyDecoder;
using platform::KeyPress;

// A small generator, so that the cuts and the times follow from the input alone.
class Cuts {
 public:
  explicit Cuts(std::uint32_t seed) : state_(seed * 2654435761u + 1) {}
  std::uint32_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }

 private:
  std::uint32_t state_;
};

void check(bool condition) {
  if (!condition) std::abort();
}

constexpr std::uint8_t kModifierBits = platform::kShift | platform::kCtrl | platform::kAlt;

void check_events(const std::vector<DecodedEvent>& events) {
  for (const DecodedEvent& event : events) {
    if (event.kind != DecodedEvent::Kind::kKey) continue;
    const KeyPress& press = event.press;
    switch (press.kind) {
      case KeyPress::Kind::kCharacter:
        check(press.code != 0);  // character keys yield 1 to 255
        break;
      case KeyPress::Kind::kText:
        check(press.code != 0 && press.code < 0x20);  // other text is a character key
        break;
      case KeyPress::Kind::kNamed:
        check(press.key != platform::NamedKey::kNone);
        check((press.modifiers & ~kModifierBits) == 0);
        break;
      case KeyPress::Kind::kModifier:
        check((press.modifiers & ~kModifierBits) == 0);
        break;
    }
  }
}

KeyDecoder make_decoder(std::uint8_t options) {
  return KeyDecoder(
      platform::DecoderOptions{(options & 1) ? std::uint8_t{0x08} : std::uint8_t{0x7F}});
}

// Runs the decoder down: once its deadline has passed, nothing may be left pending.
void finish(KeyDecoder& decoder, std::vector<DecodedEvent>& events) {
  if (const auto deadline = decoder.deadline()) decoder.timeout(*deadline, events);
  check(!decoder.deadline());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t options = data[0];
  const std::span<const std::uint8_t> bytes(data + 1, size - 1);

  // Pieces at times that step by 0 ms, just under, at and over the Escape timeout, just under
  // and at the report timeout and the text timeout, or more;
  // a keyboard calls timeout() whenever the deadline has passed before it reads again.
  constexpr std::uint64_t kSteps[] = {0,
                                      1,
                                      platform::kEscapeTimeoutMs - 1,
                                      platform::kEscapeTimeoutMs,
                                      platform::kEscapeTimeoutMs + 1,
                                      platform::kReportTimeoutMs - 1,
                                      platform::kReportTimeoutMs,
                                      platform::kTextTimeoutMs - 1,
                                      platform::kTextTimeoutMs,
                                      1000};
  Cuts cuts(options >> 1);
  KeyDecoder timed = make_decoder(options);
  std::vector<DecodedEvent> timed_events;
  std::uint64_t now = 0;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t length = std::min<std::size_t>(1 + cuts.next() % 8, bytes.size() - at);
    now += kSteps[cuts.next() % std::size(kSteps)];
    if (const auto deadline = timed.deadline(); deadline && *deadline <= now) {
      timed.timeout(now, timed_events);
    }
    timed.feed(bytes.subspan(at, length), now, timed_events);
    at += length;
  }
  finish(timed, timed_events);
  check_events(timed_events);
  // Every event uses up at least one byte.
  check(timed_events.size() <= bytes.size());

  // With no time passing, how the bytes are cut into reads changes nothing. (Beyond the
  // longest sequence the decoder keeps, a cut can end a runaway sequence early; the inputs
  // here stay below that.)
  if (bytes.size() < 128) {
    KeyDecoder whole = make_decoder(options);
    std::vector<DecodedEvent> whole_events;
    whole.feed(bytes, 0, whole_events);
    finish(whole, whole_events);

    KeyDecoder pieces = make_decoder(options);
    std::vector<DecodedEvent> piece_events;
    for (std::size_t at = 0; at < bytes.size();) {
      const std::size_t length = std::min<std::size_t>(1 + cuts.next() % 4, bytes.size() - at);
      pieces.feed(bytes.subspan(at, length), 0, piece_events);
      at += length;
    }
    finish(pieces, piece_events);
    check(whole_events == piece_events);
  }
  return 0;
}
