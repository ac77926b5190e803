#include "lifecycle/program.h"

#include <new>

#include "lifecycle/float_env.h"
#include "lifecycle/message_table.h"

namespace lifecycle {
namespace {

constexpr Location kTextStoreFault{0x1C4E, 0x0A17};
constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kKeyPrompt = "Hit any key to return to system";
constexpr std::string_view kBreakText = "*Break*";

// Four hexadecimal digits, capitals, leading zeros kept. (A loop of its own: the C library's
// formatted printing would be most of the page's program for this one use.)
std::string hex4(std::uint16_t value) {
  std::string digits(4, '0');
  for (int place = 3; place >= 0; --place, value >>= 4) {
    digits[static_cast<std::size_t>(place)] = "0123456789ABCDEF"[value & 0xF];
  }
  return digits;
}

// Writes a start-up report straight to standard output: the console is not taken over yet.
void write_raw(console::StreamOutput& output, std::string_view text) {
  output.put(console::bytes_of(text));
  output.flush();
}

// The pause before the closing key wait: 200 passes of 1000 counted iterations.
void short_pause() {
  volatile int counted = 0;
  for (int outer = 0; outer < 200; ++outer) {
    for (int inner = 0; inner < 1000; ++inner) counted = counted + 1;
  }
}

class Run {
 public:
  Run(platform::Platform& host, console::Console& console) : host_(host), console_(console) {}

  FloatEnv& float_env() { return float_env_; }

  // Steps after the report of every end: the closing key prompt, the console handed back.
  int end_sequence(int error_state) {
    if (error_state != 0 && console_.flags.input_is_console() &&
        console_.flags.output_is_console()) {
      console_.screen.write_report(kCrLf);
      console_.screen.write_report(kKeyPrompt);
      short_pause();
      try {
        console_.type_ahead.discard_all();
        console_.type_ahead.take();
        console_.screen.write_report(kCrLf);
      } catch (const platform::KeyboardLost&) {
        // The terminal went away while the prompt waited: nobody is left to press the key.
      } catch (const platform::OutputLost&) {
      }
    }
    console_.screen.restore_console();
    host_.keyboard.detach();
    console_.screen.stream().flush();
    float_env_.leave();
    return 0;
  }

  int finish(const ProgramEnd& end) {
    // An entry being edited is abandoned where it stands.
    console_.screen.set_echo_mode(false);
    switch (end.kind) {
      case ProgramEnd::Kind::kEnd:
        return end_sequence(0);
      case ProgramEnd::Kind::kError:
        float_env_.enter();
        console_.screen.write_report(error_report(end.error_number, end.where));
        return end_sequence(end.error_number);
      case ProgramEnd::Kind::kBreak:
        console_.type_ahead.discard_all();
        console_.screen.write_report(kBreakText);
        return end_sequence(kBreakMarker);
      case ProgramEnd::Kind::kFailStart:
        write_raw(console_.screen.stream(), std::string(kCrLf) + end.message + std::string(kCrLf));
        float_env_.leave();
        return 0;
      case ProgramEnd::Kind::kFatal:
        write_raw(console_.screen.stream(),
                  "\r\nrun-time error R6002\r\n- floating point not loaded\r\n");
        float_env_.leave();
        return kFailureExitCode;
    }
    return 0;
  }

 private:
  static constexpr int kBreakMarker = -1;

  platform::Platform& host_;
  console::Console& console_;
  FloatEnv float_env_;
};

}  // namespace

std::string error_report(int number, Location where) {
  std::string report(kCrLf);
  report += message_text(number);
  report += " in module ";
  report += kModuleName;
  report += " at address ";
  report += hex4(where.segment) + ":" + hex4(where.offset);
  report += kCrLf;
  return report;
}

namespace {

// Runs the program from start-up to the end of the end sequence; returns the exit code.
int run_to_end(platform::Platform& host, console::Console& console, Run& run,
               const MainFlow& main_flow) {
  try {
    if (!run.float_env().enter()) fatal_error();
    console.screen.attach_console();
    if (!run.float_env().enter()) fatal_error();
    host.keyboard.attach();
    main_flow(console);
    end_program();
  } catch (const ProgramEnd& end) {
    return run.finish(end);
  } catch (const platform::KeyboardLost&) {
    // Nobody is left to answer: end without the closing key prompt.
    return run.finish(ProgramEnd{ProgramEnd::Kind::kEnd});
  } catch (const platform::OutputLost&) {
    // Nothing shown can arrive any more: end at the first wait for an answer.
    return run.finish(ProgramEnd{ProgramEnd::Kind::kEnd});
  } catch (const platform::Interrupted&) {
    // Stopped from its terminal as a filter is: at once, nothing written, the output flushed.
    run.finish(ProgramEnd{ProgramEnd::Kind::kEnd});
    return kInterruptExitCode;
  } catch (const std::bad_alloc&) {
    // A text that finds no room: the text store is full.
    return run.finish(ProgramEnd{ProgramEnd::Kind::kError, kOutOfStringSpace, kTextStoreFault});
  }
}

}  // namespace

int start_program(platform::Platform& host, const MainFlow& main_flow) {
  // The console flags are read from the host as the console is built; every other variable
  // starts at zero or empty with it.
  console::Console console(host);
  Run run(host, console);
  const int exit_code = run_to_end(host, console, run, main_flow);
  if (exit_code == kInterruptExitCode) return exit_code;
  // Output that never arrived is no orderly end, whatever ended the run: the program's one
  // failure code says so, where 0 would report lost results as delivered.
  return console.screen.stream().lost() ? kFailureExitCode : exit_code;
}

}  // namespace lifecycle
