// The console layer as one whole: what the program runs on, the flags recorded at start, the
// text screen and the type-ahead. The console's operations (line input, the line editor, the
// keyboard waits, number display) work on it.
#pragma once

#include "console/console_flags.h"
#include "console/text_screen.h"
#include "console/type_ahead.h"
#include "platform/platform.h"

namespace console {

struct Console {
  explicit Console(platform::Platform& platform)
      : host(platform),
        flags{platform.streams.input_is_console(), platform.streams.output_is_console()},
        screen(platform.screen, platform.streams, platform.printer, flags),
        type_ahead(platform.keyboard, platform.clock, platform.streams) {}

  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  platform::Platform& host;
  ConsoleFlags flags;
  TextScreen screen;
  TypeAhead type_ahead;
  // A redirected standard input ends its lines in CR LF or in LF alone: after a CR, the LF
  // that may follow belongs to the same line end, even when the next entry reads it.
  bool input_after_carriage_return = false;
};

}  // namespace console
