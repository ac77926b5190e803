// The console layer as one whole: what the program runs on, the flags recorded at start, the
// text screen (with standard output), standard input and the type-ahead. The console's operations
// (line input, the line editor, the keyboard waits, number display) work on it.
#pragma once

#include "console/console_flags.h"
#include "console/stream_io.h"
#include "console/text_screen.h"
#include "console/type_ahead.h"
#include "platform/platform.h"

namespace console {

struct Console {
  explicit Console(platform::Platform& platform)
      : flags{platform.streams.input_is_console(), platform.streams.output_is_console()},
        screen(platform.screen, platform.streams, platform.printer, flags),
        input(platform.streams, screen.stream(), platform.screen),
        type_ahead(platform.keyboard, platform.clock, screen.stream(), platform.screen) {}

  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  ConsoleFlags flags;
  TextScreen screen;
  // Standard input when it is not the console.
  StreamInput input;
  TypeAhead type_ahead;
};

}  // namespace console
