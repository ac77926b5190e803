/*
 * Checks that turning ticks into microseconds rounds up to the first whole microsecond of the
 * tick, while the way back and the milliseconds round down.
 */
#include "platform/ticks.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(TicksTest, ConversionsRoundTowardTheTickThatHasPassed) {
  struct Case {
    Ticks ticks;
    std::uint64_t first_micro;  // one tick is 54925.4 us
    std::uint64_t ms;
  };
  const Case cases[] = {
      {0, 0, 0},
      {1, 54926, 54},
      {18, 988658, 988},
      {1193182, 65536000000, 65536000},
      {1193182ULL * 200, 65536000000ULL * 200, 65536000ULL * 200},  // 151 days
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ticks);
    EXPECT_EQ(micros_of_tick(c.ticks), c.first_micro);
    EXPECT_EQ(ticks_of_micros(c.first_micro), c.ticks);
    // Tick 0 has no microsecond before it, and 0 - 1 would wrap in the unsigned type.
    if (c.first_micro > 0) {
      EXPECT_EQ(ticks_of_micros(c.first_micro - 1), c.ticks - 1);
    }
    EXPECT_EQ(ms_of_ticks(c.ticks), c.ms);
  }
}

}  // namespace
}  // namespace platform
