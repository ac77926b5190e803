#include "platform/windows/windows_platform.h"

#include <utility>

namespace platform {
WindowsPlatform::WindowsPlatform(std::optional<std::string> printer_path)
    : streams_(is_console_handle(GetStdHandle(STD_INPUT_HANDLE)),
               is_console_handle(GetStdHandle(STD_OUTPUT_HANDLE)),
               [this] { return console_.interrupted(); }),
      screen_(screen_buffer()),
      keyboard_(console_, clock_,
                {.on_resize =
                     [this] {
                       screen_.take_buffer_size();
                       screen_.show();
                     },
                 .beep = [this] { screen_.bell(); }}),
      printer_file_(printer_path
                        ? std::optional<WindowsPrinterFile>(std::in_place, std::move(*printer_path))
                        : std::nullopt),
      printer_(printer_file_ ? &*printer_file_ : nullptr),
      host_{screen_, keyboard_, clock_, streams_, printer_} {
  // Keys from the console's input as they are pressed, Ctrl+C among them; where the standard
  // input is not the console, Ctrl+C stays the console's, and stops the run as it stops any
  // filter (ConsoleState::interrupted).
  console_.set_input_mode(!streams_.input_is_console());
}

WindowsPlatform::~WindowsPlatform() { finish(); }

HANDLE WindowsPlatform::screen_buffer() {
  // The screen is drawn only where someone sees it: a run with both standard handles
  // redirected leaves the console's buffer as it is, while its keys still end the pauses.
  if (!streams_.screen_shown()) return INVALID_HANDLE_VALUE;
  // A buffer of the run's own, the screen's size, made before the screen reads its size; where
  // the console has none to give, the screen is drawn in the user's buffer as it is.
  const HANDLE own = console_.open_screen_buffer(kScreenColumns, kScreenRows);
  return own != INVALID_HANDLE_VALUE ? own : console_.output();
}

void WindowsPlatform::finish() {
  if (finished_) return;
  finished_ = true;
  printer_.finish();
  screen_.show();
  console_.restore();
}

}  // namespace platform
