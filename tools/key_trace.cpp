// Prints the key presses the terminal's keys decode to, one a line, to check what a terminal
// sends: run it, press keys, and end with q. Ctrl+C does not end it; it shows as char 3.
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>

#include "platform/key_press.h"
#include "platform/posix/posix_clock.h"
#include "platform/posix/posix_keyboard.h"
#include "platform/posix/terminal_state.h"
#include "platform/terminal/key_decoder.h"
#include "tools/key_description.h"

namespace {

// The keys the kitty protocol reports pressed alone that hold no modifier bit, by their kitty
// codes. Shift, Ctrl and Alt (Meta and AltGr among them) are named by their bit.
struct LoneKey {
  int kitty_code;
  const char* name;
};
constexpr std::array<LoneKey, 8> kLoneKeys = {{
    {57358, "Caps Lock"},
    {57359, "Scroll Lock"},
    {57360, "Num Lock"},
    {57444, "Left Super"},
    {57445, "Left Hyper"},
    {57450, "Right Super"},
    {57451, "Right Hyper"},
    {57454, "Level 5 Shift"},
}};

std::string name_of(const platform::KeyPress& press) {
  if (press.kind != platform::KeyPress::Kind::kModifier || press.modifiers != 0) {
    return platform::describe(press);
  }
  const int code = platform::kLoneKeyCodeBase + press.code;
  for (const LoneKey& key : kLoneKeys) {
    if (key.kitty_code == code) return std::string(key.name) + " alone";
  }
  return "key " + std::to_string(code) + " alone";
}

}  // namespace

int main() {
  if (!isatty(STDIN_FILENO)) {
    std::fputs("key_trace: standard input is not a terminal\n", stderr);
    return 1;
  }
  // The terminal state gives the terminal back on every way out: q, a signal, a crash.
  platform::TerminalState terminal(STDIN_FILENO);
  terminal.enter_raw_mode();
  platform::PosixClock clock;
  platform::MonotonicMilliseconds milliseconds;
  platform::PosixKeyboard keyboard(
      terminal, terminal.wake_fd(), clock, milliseconds,
      {.on_wake = [&terminal] { terminal.take_events(); },
       .beep = [] { std::fputs("(no code page 437 form: beep)\n", stdout); }});
  keyboard.attach();
  std::printf("kitty keyboard protocol: %s; press q to end\n",
              keyboard.kitty_protocol() ? "on" : "off");
  bool done = false;
  while (!done) {
    // What was printed shows before the wait.
    std::fflush(stdout);
    std::vector<platform::KeyPress> presses;
    try {
      keyboard.wait_presses(std::nullopt, presses);
    } catch (const platform::KeyboardLost&) {
      break;
    }
    for (const auto& press : presses) {
      std::printf("%s\n", name_of(press).c_str());
      if (press == platform::KeyPress::character('q')) done = true;
    }
  }
  keyboard.detach();
  std::fflush(stdout);
  return 0;
}
