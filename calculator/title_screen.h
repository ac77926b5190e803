// The framed welcome and instruction screen shown once at start.
#pragma once

namespace console {
struct Console;
}  // namespace console

namespace calculator {

class TitleScreen {
 public:
  explicit TitleScreen(console::Console& console) : console_(console) {}

  // Draws the screen, waits for one key, writes that key and returns.
  void show();

 private:
  console::Console& console_;
};

}  // namespace calculator
