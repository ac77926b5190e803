#include "console/keyboard_waits.h"

#include "lifecycle/ends/program_end.h"

namespace console {

std::string read_key(Console& console) {
  if (!console.flags.input_is_console()) {
    // A CR taken as the key ends a line: the LF of a CR LF line end after it is no entry.
    const std::optional<std::uint8_t> byte = console.input.next_byte();
    if (!byte) lifecycle::end_program();
    return std::string(1, static_cast<char>(*byte));
  }
  while (true) {
    const platform::KeyPress press = console.type_ahead.take();
    if (press.is_character()) return std::string(1, static_cast<char>(press.code));
  }
}

std::optional<platform::Ticks> pause_ticks(std::int32_t seconds) {
  if (seconds < 1 || seconds > 131071) return std::nullopt;
  // 18.2065 ticks a second, as 18 n plus the whole number nearest to n / 5.
  const auto n = static_cast<platform::Ticks>(seconds);
  return 18 * n + n / 5 + (n % 5 >= 3 ? 1 : 0);
}

void sleep_seconds(Console& console, std::int32_t seconds) {
  const std::optional<platform::Ticks> limit = pause_ticks(seconds);
  std::optional<platform::Ticks> deadline;
  if (limit) deadline = console.type_ahead.clock().now() + *limit;
  console.type_ahead.wait_press(deadline);
}

}  // namespace console
