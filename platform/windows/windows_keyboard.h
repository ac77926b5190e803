// The keyboard of the Windows console: key records read from the console's input with
// ReadConsoleInputW and translated (ConsoleKeys); waits that block in WaitForMultipleObjects on
// the console's input and the Ctrl+Break signal, with the deadline as the timeout, costing no
// CPU while they wait.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/platform.h"
#include "platform/windows/console_keys.h"
#include "platform/windows/console_state.h"
#include "platform/windows/windows_clock.h"

namespace platform {

// A Ctrl+Break reported twice within this time, once as its key record and once as the
// console's CTRL_BREAK_EVENT (a real console sends both), is one press.
inline constexpr std::uint64_t kBreakPairMicros = 500000;

// Ctrl+Break as a real console reports it: its key record and its CTRL_BREAK_EVENT, in either
// order, or only one of them.
class BreakReports {
 public:
  // Whether a report at `micros`, from the signal or from the key record, is a press of its
  // own: not when it is the other report of the press just counted.
  bool is_new_press(bool signal, std::uint64_t micros);

 private:
  std::optional<std::uint64_t> last_micros_;
  bool last_signal_ = false;
};

class WindowsKeyboard final : public Keyboard {
 public:
  // Either may be empty.
  struct Hooks {
    // The console's screen buffer changed its size.
    std::function<void()> on_resize;
    // Sounds the bell for a character with no code page 437 form.
    std::function<void()> beep;
  };

  WindowsKeyboard(ConsoleState& console, const WindowsClock& clock, Hooks hooks)
      : console_(console), clock_(clock), hooks_(std::move(hooks)) {}

  // The console's input mode is the console state's, set for the whole run: every key press
  // is reported from the start, and nothing is left to do here.
  void attach() override {}
  void detach() override {}
  void wait_presses(std::optional<Ticks> deadline, std::vector<KeyPress>& presses) override;

 private:
  // Reads every record waiting, without blocking, and the Ctrl+Break signals raised.
  void take_events(std::vector<KeyPress>& presses);
  void take_key(const KEY_EVENT_RECORD& key, std::vector<KeyPress>& presses);
  void take_break(bool signal, std::vector<KeyPress>& presses);

  ConsoleState& console_;
  const WindowsClock& clock_;
  Hooks hooks_;
  ConsoleKeys keys_;
  unsigned breaks_seen_ = 0;
  BreakReports breaks_;
};

}  // namespace platform
