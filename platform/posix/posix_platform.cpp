#include "platform/posix/posix_platform.h"

#include <unistd.h>

#include <csignal>

#include <cstdlib>
#include <string>
#include <utility>

namespace platform {

PosixPlatform::PosixPlatform(std::optional<std::string> printer_path)
    : device_(open_terminal()),
      draws_screen_(device_.fd >= 0 && terminal_draws_screens(std::getenv("TERM"))),
      // A terminal that cannot draw the screen is left exactly as it is: the program then
      // runs on its standard streams as when they are redirected.
      input_is_console_(draws_screen_ && device_.input_is_terminal),
      // A run that reads its input from elsewhere is a filter at its terminal: the terminal's
      // interrupt, quit and suspend keys keep their meaning.
      state_(draws_screen_ ? device_.fd : -1, device_.screen_fd, !input_is_console_),
      streams_(
          input_is_console_, draws_screen_ && device_.output_is_terminal, state_.wake_fd(),
          [this] { on_wake(); }, [this] { return state_.interrupted(); }),
      // With both standard streams redirected the screen shows nothing, so nothing that only
      // drawing needs is looked up or asked for: the glyph encoding, the terminal's answers.
      shows_screen_(streams_.screen_shown()),
      screen_(terminal_size(draws_screen_ ? device_.screen_fd : -1),
              shows_screen_ ? locale_glyph_encoding() : GlyphEncoding::kAscii,
              [this](std::string_view bytes, const DrawnSettings& drawn) { draw(bytes, drawn); }),
      keyboard_(state_, state_.wake_fd(), clock_, milliseconds_,
                {.on_wake = [this] { on_wake(); },
                 .beep = [this] { screen_.bell(); },
                 .cursor_shape = [this](int shape) { on_cursor_shape(shape); }},
                // Answers to what is asked come back on the terminal that was asked.
                shows_screen_ && device_.one_terminal()),
      printer_file_(printer_path
                        ? std::optional<PosixPrinterFile>(std::in_place, std::move(*printer_path))
                        : std::nullopt),
      printer_(printer_file_ ? &*printer_file_ : nullptr),
      host_{screen_, keyboard_, clock_, streams_, printer_} {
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
  printer_.finish();
  screen_.show();
  state_.restore();
}

void PosixPlatform::draw(std::string_view bytes, const DrawnSettings& drawn) {
  if (!draws_screen_) return;
  drawn_shape_ = drawn.cursor_shape;
  // The user's lines go into the scrollback only with the first frame that draws, and in the
  // same write: a stop or an ending signal finds both written or neither.
  std::string push = scrollback_.before(bytes, screen_.size());
  // Drawing's own settings are made with the frames that need them, and undone at the end only
  // where they were made: a run that never draws leaves the user's as they were.
  if (!push.empty()) state_.change(start_sequence(), autowrap_undo());
  note_settings(drawn);
  if (push.empty()) {
    state_.draw(bytes);
    return;
  }
  push += bytes;
  state_.draw(push);
}

// Noted before the frame that makes them is written: an undo that comes between the two puts
// back what is there already.
void PosixPlatform::note_settings(const DrawnSettings& drawn) {
  if (!attributes_ && drawn.attributes) attributes_ = state_.change({}, attributes_undo());
  if (!cursor_hidden_ && drawn.cursor_hidden) {
    cursor_hidden_ = state_.change({}, cursor_visibility_undo());
  }
  if (!cursor_shape_ && drawn.cursor_shape) {
    cursor_shape_ = state_.change({}, cursor_shape_undo(found_shape_));
  }
}

// The answer usually comes before the line editor first shows the cursor; where it comes
// after, the shape's undo, noted with the default shape, is noted again with the one found:
// what is on the terminal is the program's shape throughout.
void PosixPlatform::on_cursor_shape(int shape) {
  found_shape_ = shape;
  if (!cursor_shape_) return;
  state_.undo(*cursor_shape_);
  cursor_shape_ = state_.change(drawn_shape_ ? cursor_shape_sequence(*drawn_shape_) : std::string(),
                                cursor_shape_undo(found_shape_));
}

void PosixPlatform::end_by_interrupt() {
  finish();
  // Ended by the signal itself, as any filter the key interrupts, so that a shell running the
  // program in a loop or a script stops there too.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(SIGINT, &fallback, nullptr);
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  sigprocmask(SIG_UNBLOCK, &interrupt, nullptr);
  raise(SIGINT);
}

void PosixPlatform::on_wake() {
  // A new size or a continue after a stop: either way the terminal may show anything now.
  if (state_.take_events().interrupted) throw Interrupted();
  if (!draws_screen_) return;
  // The terminal's cursor shape is not known again until a frame gives it one.
  screen_.resize(terminal_size(device_.screen_fd));
  drawn_shape_.reset();
  screen_.show();
}

}  // namespace platform
