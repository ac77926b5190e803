// Prints the key presses the terminal's keys decode to, one a line, to check what a terminal
// sends: run it, press keys, and end with q. Ctrl+C does not end it; it shows as char 3.
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/key_press.h"
#include "platform/posix/posix_keyboard.h"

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
      std::printf("%s\n", platform::describe(press).c_str());
      if (press == platform::KeyPress::character('q')) done = true;
    }
  }
  keyboard.detach();
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  return 0;
}
