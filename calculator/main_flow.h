// The program's own flow from the first screen to the last exit.
#pragma once

namespace console {
struct Console;
}  // namespace console

namespace calculator {

class MainFlow {
 public:
  explicit MainFlow(console::Console& console) : console_(console) {}
  [[noreturn]] void run();

 private:
  console::Console& console_;
};

}  // namespace calculator
