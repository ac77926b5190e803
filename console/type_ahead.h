// The queue of key presses not yet read, filled from the platform keyboard.
//
// Every wait for a key press first shows what standard output still holds, then has the host
// show the screen: the program draws, then waits. Once that output is lost (a full disk, a reader
// gone), the wait throws platform::OutputLost instead: nothing the program shows can arrive, so
// nobody is there to answer. The run then ends through its usual end, on every host alike. A look
// without waiting (waiting(), discard_all()) goes on, so the end sequence can still drop what was
// typed ahead.
#pragma once

#include <deque>
#include <optional>
#include <vector>

#include "console/stream_io.h"
#include "platform/platform.h"

namespace console {

class TypeAhead {
 public:
  TypeAhead(platform::Keyboard& keyboard, platform::Clock& clock, StreamOutput& output,
            platform::ConsoleScreen& screen)
      : keyboard_(keyboard), clock_(clock), output_(output), screen_(screen) {}

  // Waits for and takes the next key press.
  platform::KeyPress take();
  // Whether a key press is waiting; asks the keyboard without blocking.
  bool waiting();
  void discard_all();
  // Waits until a key press happens after this call, Shift, Ctrl or Alt alone included, or
  // until the clock reaches `deadline` (none: no limit). Presses that happen are queued as
  // usual; presses queued before the call do not end the wait. Returns whether a press ended it.
  bool wait_press(std::optional<platform::Ticks> deadline);

  platform::Clock& clock() { return clock_; }

 private:
  // Shows what standard output holds, then the screen; throws platform::OutputLost if the
  // output cannot be shown.
  void before_wait();
  // Takes what the keyboard reports; returns whether anything was pressed.
  bool pump(std::optional<platform::Ticks> deadline);

  platform::Keyboard& keyboard_;
  platform::Clock& clock_;
  StreamOutput& output_;
  platform::ConsoleScreen& screen_;
  std::deque<platform::KeyPress> queue_;
  std::vector<platform::KeyPress> reported_;
};

}  // namespace console
