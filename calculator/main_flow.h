// The program's own flow from the first screen to the last exit.
#pragma once

#include "console/console.h"

namespace calculator {

class MainFlow {
 public:
  explicit MainFlow(console::Console& console) : console_(console) {}
  [[noreturn]] void run();

 private:
  console::Console& console_;
};

}  // namespace calculator
