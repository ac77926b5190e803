// The queue of key presses not yet read, filled from the platform keyboard.
#pragma once

#include <deque>
#include <optional>
#include <vector>

#include "platform/platform.h"

namespace console {

class TypeAhead {
 public:
  TypeAhead(platform::Keyboard& keyboard, platform::Clock& clock)
      : keyboard_(keyboard), clock_(clock) {}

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
  // Takes what the keyboard reports; returns whether anything was pressed.
  bool pump(std::optional<platform::Ticks> deadline);

  platform::Keyboard& keyboard_;
  platform::Clock& clock_;
  std::deque<platform::KeyPress> queue_;
  std::vector<platform::KeyPress> reported_;
};

}  // namespace console
