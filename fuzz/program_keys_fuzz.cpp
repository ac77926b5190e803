// The whole program on the simulated host, typed at by an arbitrary stream of key presses.
//
// Input: one flag byte (fuzz::set_up_output: standard output redirected, lost), then the
// keys. A byte is the character key of that code, except:
// - 0x00: no key, 1100 ms pass (longer than the program's one-second pause);
// - 0xFF x y: x below 0x80: the named key x (modulo the named keys), y the modifiers held, or
//   for Alt with a character key, y the character; x from 0x80 to 0xBF: Shift, Ctrl or Alt
//   alone; x from 0xC0 to 0xFE: no key, (x - 0xBF) * y ms pass; x 0xFF: the character 0xFF.
// Every key is pressed at the time reached so far, so keys with no pause between them are
// typed ahead. The script is finite, so every run ends: in order, or waiting for a key that
// the script no longer has.
#include <cstddef>
#include <cstdint>

#include "fuzz/program_run.h"

namespace {

using platform::KeyPress;
using platform::NamedKey;

constexpr int kNamedKeys = static_cast<int>(NamedKey::kOther);  // kUp to kOther

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  platform::SimulatedPlatform host;
  fuzz::set_up_output(host, data[0]);

  std::uint64_t now_ms = 0;
  const auto byte = [&](std::size_t i) -> std::uint8_t { return i < size ? data[i] : 0; };
  for (std::size_t i = 1; i < size; ++i) {
    const std::uint8_t b = data[i];
    if (b == 0x00) {
      now_ms += 1100;
      continue;
    }
    if (b != 0xFF) {
      host.keyboard.press_at(now_ms, KeyPress::character(b));
      continue;
    }
    const std::uint8_t x = byte(i + 1);
    const std::uint8_t y = byte(i + 2);
    if (x == 0xFF) {
      host.keyboard.press_at(now_ms, KeyPress::character(0xFF));
      i += 1;
      continue;
    }
    i += 2;
    if (x < 0x80) {
      const auto key = static_cast<NamedKey>(1 + x % kNamedKeys);
      if (key == NamedKey::kAltChar) {
        host.keyboard.press_at(now_ms, KeyPress::alt(static_cast<std::uint8_t>(y)));
      } else {
        host.keyboard.press_at(
            now_ms,
            KeyPress::named(key, static_cast<std::uint8_t>(
                                     y & (platform::kShift | platform::kCtrl | platform::kAlt))));
      }
    } else if (x < 0xC0) {
      host.keyboard.press_at(now_ms, KeyPress::modifier(static_cast<std::uint8_t>(1 << (x % 3))));
    } else {
      now_ms += static_cast<std::uint64_t>(x - 0xBF) * y;
    }
  }
  fuzz::run_program(host, /*keys_may_run_out=*/true);
  return 0;
}
