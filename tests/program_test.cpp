/*
 * Runs short main flows through start_program on a simulated screen, keyboard, clock and set of
 * streams, and checks how each ending turns out. A typical test prepares the devices, hands over a
 * flow that ends in its own way, then looks at the exit code, the text left on the screen or in
 * the redirected output, and the keys still waiting. The error texts and reports are also checked
 * directly, and the float tests compare the error worked out from results with the host's
 * exception flags.
 */
#include "lifecycle/program.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "console/keyboard_waits.h"
#include "console/line_input.h"
#include "lifecycle/ends/float_faults.h"
#include "lifecycle/float_env.h"
#include "lifecycle/message_table.h"
#include "platform/simulated/simulated_platform.h"
#include "tests/float_flags.h"

namespace lifecycle {
namespace {

using platform::KeyPress;

constexpr Location kSomewhere{0x1A2B, 0x03C4};

class ProgramTest : public ::testing::Test {
 protected:
  // The host object lives just for this call, but it refers to the devices in sim_, so what the
  // flow did to them can be checked after the return.
  int run(const MainFlow& flow) {
    platform::Platform host = sim_.platform();
    return start_program(host, flow);
  }

  std::string row(int r) const { return sim_.screen.trimmed_row(r); }

  platform::SimulatedPlatform sim_;
};

TEST(MessageTableTest, TextsAndTheUnprintableRest) {
  EXPECT_EQ(message_text(62), "Input past end of file");
  EXPECT_EQ(message_text(69), "Communication-buffer overflow");
  EXPECT_EQ(message_text(75), "Path/File access error");
  for (int number : {1, 8, 100, 254, 255}) {
    EXPECT_EQ(message_text(number), "Unprintable error") << number;
  }
}

TEST(ErrorReportTest, ExactForm) {
  EXPECT_EQ(error_report(62, kSomewhere),
            "\r\nInput past end of file in module KORV_2   at address 1A2B:03C4\r\n");
  // A number without a text of its own still gets the full report, and 0x00AB keeps its zeros as
  // 00AB.
  EXPECT_EQ(error_report(8, {0x00AB, 0xF00D}),
            "\r\nUnprintable error in module KORV_2   at address 00AB:F00D\r\n");
}

// The address's digits on every 16-bit value, in both halves, against the C library's own
// formatting of them.
TEST(ErrorReportTest, EveryAddressInCapitalHexadecimal) {
  const std::string head = "\r\nInput past end of file in module KORV_2   at address ";
  for (unsigned value = 0; value <= 0xFFFF; ++value) {
    // The second half runs down as the first runs up, so one pass of 65536 steps takes both
    // through every value: 0x1A2B is paired with 0xE5D4.
    const auto other = static_cast<std::uint16_t>(0xFFFF - value);
    char expected[16];
    std::snprintf(expected, sizeof expected, "%04X:%04X\r\n", value, unsigned{other});
    const std::string report = error_report(62, {static_cast<std::uint16_t>(value), other});
    ASSERT_EQ(report, head + expected) << value;
  }
}

TEST_F(ProgramTest, OrderlyEndWritesNothingAndHandsTheConsoleBack) {
  sim_.screen.set_cursor_state({3, 9, true, platform::CursorShape::kHalfBlock});
  bool ran = false;
  const int code = run([&](console::Console& console) {
    EXPECT_TRUE(sim_.keyboard.attached());
    EXPECT_FALSE(sim_.screen.cursor().visible);
    console.screen.print_text("kept", false);
    ran = true;
    end_program();
  });
  EXPECT_TRUE(ran);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(row(3), "        kept");
  EXPECT_FALSE(sim_.keyboard.attached());
  EXPECT_TRUE(sim_.screen.cursor().visible);
  EXPECT_EQ(sim_.screen.cursor().shape, platform::CursorShape::kHalfBlock);
  // Printing started at column 9 and the four letters of "kept" fill columns 9 to 12, so the
  // cursor rests at 13 and the end does not move it.
  EXPECT_EQ(sim_.screen.cursor().column, 13);
}

TEST_F(ProgramTest, FlowThatReturnsEndsLikeEndProgram) {
  EXPECT_EQ(run([](console::Console&) {}), 0);
  EXPECT_EQ(sim_.streams.output(), "");
}

TEST_F(ProgramTest, ErrorReportOnTheConsoleThenTheClosingKeyPrompt) {
  sim_.keyboard.type("early");  // typed before the prompt: discarded
  sim_.keyboard.press_at(5000, KeyPress::named(platform::NamedKey::kF5));
  const int code = run([](console::Console& console) {
    console.screen.clear_screen();
    console.screen.print_text("mid-line", false);
    raise_error(62, kSomewhere);
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(row(1), "mid-line");
  // The report's leading line end moves from the unfinished row 1 to row 2, its trailing one to
  // row 3, and the prompt starts a line further down, which leaves row 3 empty.
  EXPECT_EQ(row(2), "Input past end of file in module KORV_2   at address 1A2B:03C4");
  EXPECT_EQ(row(3), "");
  EXPECT_EQ(row(4), "Hit any key to return to system");
  EXPECT_EQ(sim_.screen.cursor().row, 5);
  EXPECT_EQ(sim_.screen.cursor().column, 1);
  // Had the first letter of "early" answered the prompt, the keys after it would still be pending,
  // F5 among them.
  EXPECT_EQ(sim_.keyboard.pending(), 0u);
}

TEST_F(ProgramTest, ReportAfterALineEndIsPrecededByAnEmptyLine) {
  sim_.keyboard.press_at(10, KeyPress::character('x'));
  run([](console::Console& console) {
    console.screen.clear_screen();
    console.screen.print_text("done", true);
    raise_error(5, kSomewhere);
  });
  // After "done" the cursor already stands at the start of row 2, so the report's leading line end
  // leaves that row empty.
  EXPECT_EQ(row(2), "");
  EXPECT_EQ(row(3), "Illegal function call in module KORV_2   at address 1A2B:03C4");
}

TEST_F(ProgramTest, ErrorReportToARedirectedOutputHasNoKeyPrompt) {
  sim_.streams.redirect_output();
  const int code = run([](console::Console&) { raise_error(62, kSomewhere); });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(sim_.streams.output(),
            "\r\nInput past end of file in module KORV_2   at address 1A2B:03C4\r\n");
}

TEST_F(ProgramTest, ErrorReportFromARedirectedInputHasNoKeyPrompt) {
  sim_.streams.redirect_input("");
  EXPECT_EQ(run([](console::Console&) { raise_error(62, kSomewhere); }), 0);
  // Row 4 is where the prompt would stand: the report fills row 2 and its closing line end leads
  // to row 3.
  EXPECT_EQ(row(4), "");
  EXPECT_EQ(sim_.keyboard.pending(), 0u);
}

TEST_F(ProgramTest, BreakOnTheConsoleShowsBreakAndWaitsForAKey) {
  sim_.keyboard.type("ahead");
  sim_.keyboard.press_at(2000, KeyPress::character(13));
  const int code = run([](console::Console& console) {
    console.screen.clear_screen();
    console.screen.print_text("how many numbers? 12", false);
    report_break();
  });
  EXPECT_EQ(code, 0);
  // Unlike an error report, the break has no line end before it and follows the text on the same
  // row; the prompt then takes the very next row.
  EXPECT_EQ(row(1), "how many numbers? 12*Break*");
  EXPECT_EQ(row(2), "Hit any key to return to system");
  EXPECT_EQ(sim_.screen.cursor().row, 3);
  EXPECT_EQ(sim_.keyboard.pending(), 0u);
}

TEST_F(ProgramTest, BreakIntoARedirectedOutput) {
  sim_.streams.redirect_output();
  EXPECT_EQ(run([](console::Console& console) {
              console.screen.print_text("12", false);
              report_break();
            }),
            0);
  EXPECT_EQ(sim_.streams.output(), "12*Break*");
}

TEST_F(ProgramTest, StartFailureAndFatalReports) {
  sim_.streams.redirect_output();
  EXPECT_EQ(run([](console::Console&) { fail_start("Out of memory"); }), 0);
  EXPECT_EQ(sim_.streams.output(), "\r\nOut of memory\r\n");

  platform::SimulatedPlatform fatal;
  fatal.streams.redirect_output();
  platform::Platform host = fatal.platform();
  EXPECT_EQ(start_program(host, [](console::Console&) { fatal_error(); }), 255);
  EXPECT_EQ(fatal.streams.output(), "\r\nrun-time error R6002\r\n- floating point not loaded\r\n");
}

TEST_F(ProgramTest, LostKeyboardEndsWithoutWaiting) {
  EXPECT_EQ(run([](console::Console&) { throw platform::KeyboardLost(); }), 0);
}

// A keyboard whose terminal has gone away: polls find nothing, a wait without a deadline
// throws.
class LostKeyboard final : public platform::Keyboard {
 public:
  void attach() override {}
  void detach() override { detached = true; }
  void wait_presses(std::optional<platform::Ticks> deadline, std::vector<KeyPress>&) override {
    // With a deadline the call returns at once with no presses, so polling for type-ahead works
    // and just the open-ended wait for a key fails.
    if (!deadline) throw platform::KeyboardLost();
  }
  bool detached = false;
};

TEST_F(ProgramTest, KeyboardLostAtTheClosingKeyPromptStillEndsInOrder) {
  LostKeyboard keyboard;
  platform::Platform host{sim_.screen, keyboard, sim_.clock, sim_.streams, sim_.printer};
  EXPECT_EQ(start_program(host, [](console::Console&) { report_break(); }), 0);
  // The prompt was already written when the wait for its key threw; the keyboard and the cursor
  // must be given back all the same.
  EXPECT_TRUE(keyboard.detached);
  EXPECT_TRUE(sim_.screen.cursor().visible);
  EXPECT_EQ(row(2), "Hit any key to return to system");
}

TEST_F(ProgramTest, LostOutputEndsAtTheNextReadWithTheFailureCode) {
  sim_.streams.redirect_input("4\r1\r");
  sim_.streams.redirect_output();
  int reads = 0;
  const int code = run([&](console::Console& console) {
    console.screen.print_text("shown", true);
    sim_.streams.lose_output();
    console.screen.print_text("lost", true);
    while (console.input.next_byte()) ++reads;
    ADD_FAILURE() << "the input was read to its end";
  });
  EXPECT_EQ(code, kFailureExitCode);
  // Four bytes of input were ready, yet none was handed out: the read notices the lost output
  // before it takes anything.
  EXPECT_EQ(reads, 0);
  EXPECT_EQ(sim_.streams.output(), "shown\r\n");
  EXPECT_FALSE(sim_.keyboard.attached());
}

// Standard output redirected to a disk that fills up, the keys typed at the console: the first
// keyboard wait after the loss ends the run at once.
TEST(LostOutputTest, EndsAtTheNextKeyboardWaitWithTheFailureCode) {
  struct Wait {
    const char* name;
    void (*wait)(console::Console&);
  };
  const Wait waits[] = {
      {"read_key", [](console::Console& c) { console::read_key(c); }},
      {"sleep_seconds", [](console::Console& c) { console::sleep_seconds(c, 1); }},
      {"input_string",
       [](console::Console& c) { console::input_string(c, "?", true, kSomewhere); }},
  };
  for (const Wait& wait : waits) {
    SCOPED_TRACE(wait.name);
    platform::SimulatedPlatform sim;
    sim.streams.redirect_output();
    // The loss falls inside the second text: "shown" and its line end take 7 bytes, so 2 of the 9
    // are left for "lo".
    sim.streams.lose_output_after(9);
    sim.keyboard.type_at(5000, "y\r");
    platform::Platform host = sim.platform();
    const int code = start_program(host, [&](console::Console& console) {
      console.screen.print_text("shown", true);
      console.screen.print_text("lost", true);
      wait.wait(console);
      ADD_FAILURE() << "the wait returned";
    });
    EXPECT_EQ(code, kFailureExitCode);
    EXPECT_EQ(sim.streams.output(), "shown\r\nlo");
    // Both keys are still pending and the clock has not moved, so the run ended without waiting
    // for the key at 5000 or sleeping the second.
    EXPECT_EQ(sim.keyboard.pending(), 2u);
    EXPECT_EQ(sim.clock.now(), 0u);
    EXPECT_FALSE(sim.keyboard.attached());
  }
}

// The end after a break drops the type-ahead without waiting, so a break typed before the
// loss still ends the run in order.
TEST(LostOutputTest, BreakTypedAheadEndsInOrder) {
  platform::SimulatedPlatform sim;
  sim.streams.redirect_output();
  sim.keyboard.type("1\x03");
  platform::Platform host = sim.platform();
  const int code = start_program(host, [&](console::Console& console) {
    // Confirms that keys are in the type-ahead before the output is lost, so the entry can meet
    // the break without waiting on the keyboard.
    EXPECT_TRUE(console.type_ahead.waiting());
    sim.streams.lose_output();
    console::input_string(console, "?", true, kSomewhere);
    ADD_FAILURE() << "the entry returned";
  });
  // A break on a working output ends with 0; here the lost output decides the code.
  EXPECT_EQ(code, kFailureExitCode);
  EXPECT_FALSE(sim.keyboard.attached());
}

// Output gathered in a buffer, as on a real host: the loss is found only when the buffer is
// written out before a read, and the run ends there, reading nothing.
TEST(LostOutputTest, FoundAtTheFlushBeforeAReadEndsTheRunThere) {
  platform::SimulatedPlatform sim;
  sim.streams.set_output_buffer_size(4096);
  sim.streams.redirect_input("4\r1\r2\r3\r4\r");
  sim.streams.redirect_output();
  // The ten bytes of "gathered" and its line end fit in the buffer of 4096, so the limit of 3 is
  // not met until the flush, which gets "gat" out.
  sim.streams.lose_output_after(3);
  platform::Platform host = sim.platform();
  int reads = 0;
  const int code = start_program(host, [&](console::Console& console) {
    console.screen.print_text("gathered", true);
    EXPECT_EQ(sim.streams.output(), "");
    while (console.input.next_byte()) ++reads;
    ADD_FAILURE() << "the input was read to its end";
  });
  EXPECT_EQ(code, kFailureExitCode);
  EXPECT_EQ(reads, 0);
  EXPECT_EQ(sim.streams.output(), "gat");
  EXPECT_EQ(sim.streams.input_left(), 10u);
}

TEST_F(ProgramTest, OutputLostByTheLastWriteIsStillAFailure) {
  sim_.streams.set_output_buffer_size(4096);  // the results wait in the buffer for the end
  sim_.streams.redirect_output();
  EXPECT_EQ(run([&](console::Console& console) {
              console.screen.print_text("results", true);
              sim_.streams.lose_output();  // as when the end's flush finds the disk full
              end_program();
            }),
            kFailureExitCode);
  // After a break or a run-time error report as well.
  platform::SimulatedPlatform other;
  other.streams.redirect_output();
  // Lost before the run starts, so the report itself cannot be written; on a working output the
  // same error ends with 0.
  other.streams.lose_output();
  platform::Platform host = other.platform();
  EXPECT_EQ(start_program(host, [](console::Console&) { raise_error(62, kSomewhere); }),
            kFailureExitCode);
}

// Each kind of step the program's arithmetic takes, faulting on its own and with a fault
// carried on; the run-time error is read from the result, and agrees with the exception flags
// where the host has them.
TEST_F(ProgramTest, FloatFaultsBecomeRunTimeErrors) {
  struct Fault {
    const char* name;
    int (*compute)();
    int error;
    bool negative_square_root = false;
  };
  // Volatile keeps the compiler from working the steps out beforehand, since a folded result would
  // raise no exception flag when the program runs. Being static, the operands are reached by
  // lambdas that capture nothing.
  static volatile float zero = 0.0f;
  static volatile float one = 1.0f;
  static volatile float half = 0.5f;
  static volatile float huge = 3e38f;
  // quotient_fault gets both operands as well as the quotient, because 1 / 0 and 3e38 / 0.5 both
  // come out as infinity yet stand for different errors. Zero by zero gives a NaN and is expected
  // as kOverflow.
  const Fault faults[] = {
      {"division by zero", [] { return quotient_fault(one, zero, one / zero); }, kDivisionByZero},
      {"negative by zero", [] { return quotient_fault(-one, zero, -one / zero); }, kDivisionByZero},
      {"zero by zero", [] { return quotient_fault(zero, zero, zero / zero); }, kOverflow},
      {"quotient overflow", [] { return quotient_fault(huge, half, huge / half); }, kOverflow},
      {"overflow, then by zero",
       [] {
         // The sum is already infinity, and infinity / 0 raises no division-by-zero flag, so the
         // earlier overflow is the error to report.
         const float sum = huge + huge;
         return quotient_fault(sum, zero, sum / zero);
       },
       kOverflow},
      {"product overflow", [] { return result_fault(huge * huge); }, kOverflow},
      {"difference overflow", [] { return result_fault(-huge - huge); }, kOverflow},
      {"invalid square root", [] { return result_fault(std::sqrt(-huge)); }, kOverflow, true},
      {"overflow carried to a square root",
       [] {
         // The square root of infinity is infinity, so a look at the last result alone still finds
         // the overflow of the product.
         const float square = huge * huge;
         return result_fault(std::sqrt(square / one));
       },
       kOverflow},
  };
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.name);
    platform::SimulatedPlatform sim;
    sim.streams.redirect_output();
    platform::Platform host = sim.platform();
    std::optional<int> flags;
    start_program(host, [&](console::Console&) {
      const int error = fault.compute();
      // Read before the check, because the check ends the run on a fault and nothing after it in
      // the flow is reached.
      flags = test_support::flag_fault();
      check_float_fault(error, kSomewhere);
    });
    EXPECT_EQ(sim.streams.output(), error_report(fault.error, kSomewhere));
    if (fault.negative_square_root && !test_support::kNegativeSquareRootRaisesInvalid) continue;
    EXPECT_EQ(flags.value_or(fault.error), fault.error);  // the flags, where there are any
  }
}

TEST_F(ProgramTest, UnderflowAndInexactGoUnreported) {
  sim_.streams.redirect_output();
  std::optional<int> flags;
  run([&](console::Console&) {
    static volatile float tiny = 1e-30f;
    static volatile float three = 3.0f;
    // 1e-60 is below the smallest single, about 1.4e-45, so the product underflows to 0.
    const float square = tiny * tiny;
    const float sum = square + 1.0f / three;
    // Adding the two codes lets one check cover both steps; each has to be 0 for the output to
    // stay empty.
    const int error = quotient_fault(square, three, square / three) + result_fault(sum);
    flags = test_support::flag_fault();
    check_float_fault(error, kSomewhere);
  });
  EXPECT_EQ(sim_.streams.output(), "");
  EXPECT_EQ(flags.value_or(0), 0);
}

}  // namespace
}  // namespace lifecycle
