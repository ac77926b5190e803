#include "platform/windows/windows_keyboard.h"

#include <gtest/gtest.h>

#include <vector>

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

}  // namespace
}  // namespace platform
