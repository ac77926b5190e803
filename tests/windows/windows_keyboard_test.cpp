#include "platform/windows/windows_keyboard.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/ticks.h"

namespace platform {
namespace {

// A real console reports one Ctrl+Break twice, as its key record and as CTRL_BREAK_EVENT, in
// either order; wine only as the key record.
TEST(BreakReportsTest, EachPressCountsOnceWhicheverReportsComeForIt) {
  struct Report {
    bool signal;
    std::uint64_t ms;
  };
  struct Case {
    const char* name;
    std::vector<Report> reports;
    int presses;
  };
  const Case cases[] = {
      {"the key alone", {{false, 0}}, 1},
      {"the signal alone", {{true, 0}}, 1},
      {"the key, then the signal", {{false, 0}, {true, 20}}, 1},
      {"the signal, then the key", {{true, 0}, {false, 20}}, 1},
      {"two presses on a console that sends only keys", {{false, 0}, {false, 100}}, 2},
      {"two presses on a console that sends only signals", {{true, 0}, {true, 100}}, 2},
      {"two presses, each reported twice", {{false, 0}, {true, 10}, {false, 200}, {true, 210}}, 2},
      {"a signal long after the key is a press of its own", {{false, 0}, {true, 600}}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BreakReports reports;
    int presses = 0;
    for (const Report& r : c.reports)
      presses += reports.is_new_press(r.signal, r.ms * 1000) ? 1 : 0;
    EXPECT_EQ(presses, c.presses);
  }
}

// CTRL_BREAK_EVENT as the console raises it, through the host's own handler (on a thread of
// its own, as the console calls it), with no key record beside it.
TEST(WindowsKeyboardTest, CtrlBreakEventAloneIsOnePress) {
  ConsoleState console;
  WindowsClock clock;
  WindowsKeyboard keyboard(console, clock, {});
  std::thread([] { EXPECT_TRUE(ConsoleState::on_control(CTRL_BREAK_EVENT)); }).join();
  std::vector<KeyPress> presses;
  // Within a second: the wait ends on the signal, long before that.
  keyboard.wait_presses(clock.now() + ticks_of_micros(1000000), presses);
  ASSERT_EQ(presses.size(), 1u);
  EXPECT_TRUE(presses[0].is(NamedKey::kBreak, kCtrl));
  EXPECT_FALSE(console.interrupted());
  console.restore();
}

// Where standard input is not the console, Ctrl+Break stops the run as Ctrl+C does.
TEST(WindowsKeyboardTest, CtrlBreakEventInterruptsARunWhoseInputIsNotTheConsole) {
  ConsoleState console;
  console.set_input_mode(true);
  WindowsClock clock;
  WindowsKeyboard keyboard(console, clock, {});
  // The handler waits for the run to give the console back, as a run that ends at once does.
  std::thread handler([] { EXPECT_TRUE(ConsoleState::on_control(CTRL_BREAK_EVENT)); });
  std::vector<KeyPress> presses;
  bool stopped = false;
  try {
    keyboard.wait_presses(clock.now() + ticks_of_micros(1000000), presses);
  } catch (const Interrupted&) {
    stopped = true;
  }
  console.restore();
  handler.join();
  EXPECT_TRUE(stopped);
  EXPECT_TRUE(presses.empty());
}

}  // namespace
}  // namespace platform
