#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace console {

// How the console reads and writes, picked once at start from what each standard handle is.
class ConsoleFlags {
 public:
  // Where the output goes: onto the screen (standard output is the console); to standard
  // output as a stream, with the screen shown beside it (standard input is the console, and
  // the echo of an entry shows there); or to the stream alone (neither handle is the console:
  // nothing drawn on the screen could ever be seen).
  enum class Output : std::uint8_t { kScreen, kStreamAndScreen, kStream };

  constexpr ConsoleFlags(bool input_is_console = true, bool output_is_console = true)
      : input_is_console_(input_is_console),
        output_(output_is_console  ? Output::kScreen
                : input_is_console ? Output::kStreamAndScreen
                                   : Output::kStream) {}
  explicit ConsoleFlags(const platform::StandardStreams& streams)
      : ConsoleFlags(streams.input_is_console(), streams.output_is_console()) {}

  bool input_is_console() const { return input_is_console_; }
  bool output_is_console() const { return output_ == Output::kScreen; }
  Output output() const { return output_; }
  // Whether the screen is seen at all.
  bool screen_shown() const { return output_ != Output::kStream; }
  // Whether text goes to standard output as bytes rather than onto the screen.
  bool stream_output() const { return output_ != Output::kScreen; }

 private:
  bool input_is_console_;
  Output output_;
};

}  // namespace console
