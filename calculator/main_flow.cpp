#include "calculator/main_flow.h"

#include "lifecycle/program_end.h"

namespace calculator {

// A first flow until the calculations exist: a greeting and a key.
void MainFlow::run() {
  console_.screen.clear_screen();
  console_.screen.print_text("statcalc", true);
  console_.type_ahead.take();
  lifecycle::end_program();
}

}  // namespace calculator
