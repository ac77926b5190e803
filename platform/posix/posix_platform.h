// The program's host on a POSIX system, put together: the screen drawn on the controlling
// terminal, the keyboard read from it, a steady clock, buffered standard streams, and the
// printer copy in the file the user names, if any.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/file_printer.h"
#include "platform/platform.h"
#include "platform/posix/posix_clock.h"
#include "platform/posix/posix_keyboard.h"
#include "platform/posix/posix_printer_file.h"
#include "platform/posix/posix_streams.h"
#include "platform/posix/standard_descriptors.h"
#include "platform/posix/terminal_probe.h"
#include "platform/posix/terminal_state.h"
#include "platform/terminal/terminal_renderer.h"

namespace platform {

class PosixPlatform {
 public:
  // `printer_path`: the file the printer copy is appended to; none, the copy goes nowhere.
  explicit PosixPlatform(std::optional<std::string> printer_path = std::nullopt);
  ~PosixPlatform();
  PosixPlatform(const PosixPlatform&) = delete;
  PosixPlatform& operator=(const PosixPlatform&) = delete;

  Platform& host() { return host_; }
  // The end of the run: the screen's last state shown, the streams flushed, the terminal
  // given back as it was found. Also done by the destructor.
  void finish();
  // The end of a run interrupted by the terminal's interrupt key (start_program's
  // kInterruptExitCode): finish(), then the default action of SIGINT.
  void end_by_interrupt();
  // Whether the terminal's interrupt came, at any moment until the terminal was given back:
  // the run then ends by it too, whatever its status.
  bool interrupted() const { return state_.interrupted(); }
  // Whether the terminal the run had went away (hung up, closed) before the end: what it was
  // shown never arrived, and the run ends with the failure code as for a lost output.
  bool terminal_lost() const { return device_.fd >= 0 && (keyboard_.lost() || state_.lost()); }

 private:
  void draw(std::string_view bytes, const DrawnSettings& drawn);
  void note_settings(const DrawnSettings& drawn);
  void on_cursor_shape(int shape);
  void on_wake();

  StandardDescriptors descriptors_;
  TerminalDevice device_;
  bool draws_screen_;
  bool input_is_console_;
  TerminalState state_;
  PosixStreams streams_;
  bool shows_screen_;
  PosixClock clock_;
  MonotonicMilliseconds milliseconds_;
  TerminalScreen screen_;
  ScrollbackPush scrollback_;
  PosixKeyboard keyboard_;
  std::optional<PosixPrinterFile> printer_file_;
  FilePrinter printer_;
  Platform host_;
  bool finished_ = false;
  // Drawing's settings beyond the autowrap of the first frame, each noted with its undo the
  // first time a frame makes it: the terminal state's ids of the changes.
  std::optional<int> attributes_;
  std::optional<int> cursor_hidden_;
  std::optional<int> cursor_shape_;
  // The cursor's shape the terminal had at start, once it has said.
  std::optional<int> found_shape_;
  // The cursor's shape the frames have given the terminal, while known.
  std::optional<CursorShape> drawn_shape_;
};

}  // namespace platform
