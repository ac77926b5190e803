// The program's host on Windows, put together: the screen drawn in a screen buffer of its own,
// the keyboard read from the console's input, the performance counter, buffered standard
// streams, and the printer copy in the file the user names, if any.
#pragma once

#include <optional>
#include <string>

#include "platform/file_printer.h"
#include "platform/platform.h"
#include "platform/windows/console_state.h"
#include "platform/windows/windows_clock.h"
#include "platform/windows/windows_keyboard.h"
#include "platform/windows/windows_printer_file.h"
#include "platform/windows/windows_screen.h"
#include "platform/windows/windows_streams.h"

namespace platform {

class WindowsPlatform {
 public:
  // `printer_path`: the file the printer copy is appended to; none, the copy goes nowhere.
  explicit WindowsPlatform(std::optional<std::string> printer_path = std::nullopt);
  ~WindowsPlatform();
  WindowsPlatform(const WindowsPlatform&) = delete;
  WindowsPlatform& operator=(const WindowsPlatform&) = delete;

  Platform& host() { return host_; }
  // The end of the run: the screen's last state shown, the streams flushed, the console given
  // back as it was found. Also done by the destructor.
  void finish();
  // Whether Ctrl+C (or Ctrl+Break) interrupted the run, whatever ended it: a write it blocked
  // in, cancelled for the interrupt, is no lost output but the interrupt.
  bool interrupted() const { return console_.interrupted(); }

 private:
  // The console's screen buffer the screen draws in; none when nobody sees it.
  HANDLE screen_buffer();

  ConsoleState console_;
  WindowsClock clock_;
  WindowsStreams streams_;
  WindowsScreen screen_;
  WindowsKeyboard keyboard_;
  std::optional<WindowsPrinterFile> printer_file_;
  FilePrinter printer_;
  Platform host_;
  bool finished_ = false;
};

}  // namespace platform
