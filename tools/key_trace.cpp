// Prints the key presses the terminal's keys decode to, one a line, to check what a terminal
// sends: run it, press keys, and end with q. Ctrl+C does not end it; it shows as char 3.
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>

#include "platform/key_press.h"
#include "platform/posix/posix_keyboard.h"
#include "platform/terminal/key_decoder.h"

namespace {

class MonotonicClock final : public platform::Clock {
 public:
  platform::Ticks now() const override {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const auto ns = static_cast<std::uint64_t>(ts.tv_sec) * 1000000000u +
                    static_cast<std::uint64_t>(ts.tv_nsec) - start_;
    return platform::ticks_of_micros(ns / 1000);
  }

 private:
  std::uint64_t start_ = 0;
};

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
  termios saved{};
  tcgetattr(STDIN_FILENO, &saved);
  termios raw = saved;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw);

  MonotonicClock clock;
  platform::PosixKeyboard keyboard(
      STDIN_FILENO, -1, clock, [] { std::fflush(stdout); }, nullptr,
      [] { std::fputs("(no code page 437 form: beep)\n", stdout); });
  keyboard.attach();
  std::printf("kitty keyboard protocol: %s; press q to end\n",
              keyboard.kitty_protocol() ? "on" : "off");
  bool done = false;
  while (!done) {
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
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  return 0;
}
