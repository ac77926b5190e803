// Start-up, the one end sequence of every way out, and the reports.
#pragma once

#include <functional>
#include <string>

#include "console/console.h"
#include "lifecycle/ends/program_end.h"
#include "platform/platform.h"

namespace lifecycle {

// The 8-character module field of every run-time error report.
inline constexpr std::string_view kModuleName = "KORV_2  ";

using MainFlow = std::function<void(console::Console&)>;

// The exit code of the fatal report, and of a run whose standard output failed.
inline constexpr int kFailureExitCode = 255;
// The exit code of a run interrupted at its terminal while its input came from elsewhere
// (platform::Interrupted): the shells' 128 + SIGINT.
inline constexpr int kInterruptExitCode = 130;

// The process entry: sets up the floating-point environment and the console, runs the main
// flow, and ends the program through the end sequence, however it ends. Returns the exit code:
// 0 for every orderly end, kFailureExitCode after the fatal report or when output was lost
// (the program then ends at its next wait for input, through the end sequence),
// kInterruptExitCode after an interrupt.
int start_program(platform::Platform& host, const MainFlow& main_flow);

// The report line of run-time error `number`, CR LF before and after it.
std::string error_report(int number, Location where);

}  // namespace lifecycle
