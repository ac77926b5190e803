// The ends of the program. None of them returns to its caller: each unwinds to
// `start_program`, which writes the report, runs the end sequence once and returns the exit
// code. Header-only, so that every layer can end the program without linking the lifecycle.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lifecycle {

// The place in the program that raised a run-time error, printed as SSSS:OOOO.
struct Location {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
  friend constexpr bool operator==(const Location&, const Location&) = default;
};

// Run-time error numbers raised by this program.
inline constexpr int kIllegalFunctionCall = 5;
inline constexpr int kOverflow = 6;
inline constexpr int kOutOfMemory = 7;
inline constexpr int kDivisionByZero = 11;
inline constexpr int kTypeMismatch = 13;
inline constexpr int kOutOfStringSpace = 14;
inline constexpr int kInputPastEndOfFile = 62;

// What unwinds to `start_program`. Deliberately not a std::exception, so that no handler
// written for ordinary failures can swallow the end of the program.
struct ProgramEnd {
  enum class Kind : std::uint8_t {
    kEnd,        // end_program: nothing written
    kError,      // raise_error: the run-time error report
    kBreak,      // report_break: "*Break*"
    kFailStart,  // fail_start: the start-up failure report
    kFatal,      // fatal_error: the fatal report, exit code 255
  };
  Kind kind = Kind::kEnd;
  int error_number = 0;
  Location where;
  std::string message;
};

[[noreturn]] inline void end_program() { throw ProgramEnd{ProgramEnd::Kind::kEnd}; }

[[noreturn]] inline void raise_error(int number, Location where) {
  throw ProgramEnd{ProgramEnd::Kind::kError, number, where};
}

[[noreturn]] inline void report_break() { throw ProgramEnd{ProgramEnd::Kind::kBreak}; }

[[noreturn]] inline void fail_start(std::string_view message) {
  throw ProgramEnd{ProgramEnd::Kind::kFailStart, 0, {}, std::string(message)};
}

[[noreturn]] inline void fatal_error() { throw ProgramEnd{ProgramEnd::Kind::kFatal}; }

}  // namespace lifecycle
