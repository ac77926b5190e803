#include "platform/posix/posix_platform.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace platform {

PosixPlatform::PosixPlatform()
    : device_(open_terminal()),
      draws_screen_(device_.fd >= 0 && terminal_draws_screens(std::getenv("TERM"))),
      // A terminal that cannot draw the screen is left exactly as it is: the program then
      // runs on its standard streams as when they are redirected.
      state_(draws_screen_ ? device_.fd : -1),
      streams_(draws_screen_ && isatty(STDIN_FILENO) != 0,
               draws_screen_ && isatty(STDOUT_FILENO) != 0, [this] { screen_.flush(); }),
      // With both standard streams redirected the screen shows nothing, so nothing that only
      // drawing needs is looked up or asked for: the glyph encoding, the terminal's answers.
      shows_screen_(streams_.input_is_console() || streams_.output_is_console()),
      screen_(terminal_size(state_.fd()),
              shows_screen_ ? locale_glyph_encoding() : GlyphEncoding::kAscii,
              [this](std::string_view bytes) { draw(bytes); }),
      keyboard_(state_, state_.wake_fd(), clock_, milliseconds_,
                {.before_block =
                     [this] {
                       streams_.flush_output();
                       screen_.flush();
                     },
                 .on_wake = [this] { on_wake(); },
                 .beep = [this] { screen_.bell(); }},
                shows_screen_),
      host_{screen_, keyboard_, clock_, streams_, printer_, process_} {
  // The keys still come from the terminal, whatever is drawn: they end the pauses.
  if (draws_screen_) state_.enter_raw_mode();
}

PosixPlatform::~PosixPlatform() {
  finish();
  if (device_.opened) ::close(device_.fd);
}

void PosixPlatform::finish() {
  if (finished_) return;
  finished_ = true;
  streams_.flush_output();
  screen_.flush();
  state_.restore();
}

void PosixPlatform::draw(std::string_view bytes) {
  if (!draws_screen_) return;
  // The user's lines go into the scrollback only with the first frame that draws, and in the
  // same write: a stop or an ending signal finds both written or neither.
  std::string push = scrollback_.before(bytes, screen_.size());
  // Drawing's own settings are made with its first frame: a run that never draws leaves them
  // as the user had them.
  if (!push.empty()) state_.change(start_sequence(), leave_sequence());
  if (push.empty()) {
    state_.draw(bytes);
    return;
  }
  push += bytes;
  state_.draw(push);
}

void PosixPlatform::on_wake() {
  // A new size or a continue after a stop: either way the terminal may show anything now.
  state_.take_events();
  if (!draws_screen_) return;
  screen_.resize(terminal_size(device_.fd));
  screen_.flush();
}

}  // namespace platform
