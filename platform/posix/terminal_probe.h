// What the process finds out about its terminal before changing anything: which descriptor it
// is, whether it can draw a screen, the glyph encoding and the size. Nothing here changes the
// terminal; TerminalState does that.
#pragma once

#include "platform/terminal/terminal_renderer.h"

namespace platform {

// The terminal the keyboard uses, whose settings the run changes: standard input when it is
// a terminal, else standard output when it is one open for reading and writing, else /dev/tty.
// None when the process has no controlling terminal, or when it would be /dev/tty and the
// process is not in the terminal's foreground (started with `&`). The screen is drawn where
// standard output is: `screen_fd` is standard output when it is another terminal than the
// keyboard's (`statcalc > /dev/pts/4`), else `fd`.
struct TerminalDevice {
  int fd = -1;
  bool opened = false;  // opened here, so closed here
  int screen_fd = -1;
  // Whether standard input and standard output are terminals, looked at once here.
  bool input_is_terminal = false;
  bool output_is_terminal = false;
  // Whether the screen is on the keyboard's terminal, which then also answers what is asked.
  bool one_terminal() const { return screen_fd == fd; }
};
TerminalDevice open_terminal();

// What the terminal can do, judged from TERM: without cursor addressing ("dumb", or TERM
// unset) a 25 x 80 screen cannot be drawn, and the terminal is used as a plain byte stream.
bool terminal_draws_screens(const char* term);

// The glyph encoding the user's locale asks for (LC_ALL, LC_CTYPE, LANG), read without
// changing the program's own locale.
GlyphEncoding locale_glyph_encoding();

// The size TIOCGWINSZ reports, or 80 x 24 when the terminal does not say.
TerminalSize terminal_size(int fd);

}  // namespace platform
