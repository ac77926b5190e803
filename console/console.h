// The console layer as one whole: the text screen (with standard output, and the flags picked
// at start), standard input and the type-ahead. The console's operations (line input, the line
// editor, the keyboard waits, number display) work on it.
#pragma once

#include "console/console_flags.h"
#include "console/stream_io.h"
#include "console/text_screen.h"
#include "console/type_ahead.h"
#include "platform/platform.h"

namespace console {

struct Console {
  explicit Console(platform::Platform& platform)
      : screen(platform.screen, platform.streams, platform.printer, ConsoleFlags(platform.streams)),
        flags(screen.flags()),
        input(platform.streams, screen.stream(), platform.screen),
        type_ahead(platform.keyboard, platform.clock, screen.stream(), platform.screen) {}

  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  TextScreen screen;
  // The text screen's, copied: both are fixed at start, and a copy is read without going
  // through the screen.
  const ConsoleFlags flags;
  // Standard input when it is not the console.
  StreamInput input;
  TypeAhead type_ahead;
};

}  // namespace console
