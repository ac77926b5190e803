#pragma once

namespace console {

// Whether each standard handle is the console; recorded once at start.
struct ConsoleFlags {
  bool input_is_console = true;
  bool output_is_console = true;
};

}  // namespace console
