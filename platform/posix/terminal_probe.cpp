#include "platform/posix/terminal_probe.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/posix/fd_io.h"

namespace platform {
namespace {

bool readable_and_writable(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags != -1 && (flags & O_ACCMODE) == O_RDWR;
}

bool names_utf8(std::string name) {
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name.find("UTF-8") != std::string::npos || name.find("UTF8") != std::string::npos;
}

// The locale variable that decides the character set, as setlocale() would pick it.
const char* character_set_variable() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return "";
}

}  // namespace

namespace {

bool readable(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags != -1 && (flags & O_ACCMODE) != O_WRONLY;
}

bool same_device(int a, int b) {
  struct stat first {
  }, second{};
  return fstat(a, &first) == 0 && fstat(b, &second) == 0 && first.st_rdev == second.st_rdev;
}

TerminalDevice keyboard_terminal(bool input_is_terminal, bool output_is_terminal) {
  if (input_is_terminal && readable(STDIN_FILENO)) return {STDIN_FILENO, false};
  if (output_is_terminal && readable_and_writable(STDOUT_FILENO)) {
    return {STDOUT_FILENO, false};
  }
  const int fd =
      retry_interrupted([] { return ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC); });
  if (fd < 0) return {};  // ENXIO: no controlling terminal
  // A run of redirected streams started in the background (`&`) is not the foreground job's:
  // its terminal is the shell's, and taking it would stop the run until `fg`. It runs as
  // without a terminal, as a filter does.
  if (tcgetpgrp(fd) != getpgrp()) {
    ::close(fd);
    return {};
  }
  return {fd, true};
}

}  // namespace

TerminalDevice open_terminal() {
  const bool input_is_terminal = isatty(STDIN_FILENO) != 0;
  const bool output_is_terminal = isatty(STDOUT_FILENO) != 0;
  TerminalDevice device = keyboard_terminal(input_is_terminal, output_is_terminal);
  device.screen_fd = device.fd;
  device.input_is_terminal = input_is_terminal;
  device.output_is_terminal = output_is_terminal;
  if (device.fd >= 0 && output_is_terminal && !same_device(device.fd, STDOUT_FILENO)) {
    device.screen_fd = STDOUT_FILENO;
  }
  return device;
}

bool terminal_draws_screens(const char* term) {
  return term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
}

GlyphEncoding locale_glyph_encoding() {
  // A name whose codeset is UTF-8 (language_TERRITORY.codeset@modifier) is the answer without
  // the lookup: the C library refuses a locale whose data has another codeset than its name,
  // and a refused or missing one is judged by its name below. The lookup would load the
  // locale's tables and the converters' alias cache: 160 KB of memory touched at start-up.
  const std::string_view name = character_set_variable();
  const std::size_t dot = name.find('.');
  if (dot != std::string_view::npos) {
    const std::string_view codeset = name.substr(dot + 1, name.find('@', dot) - dot - 1);
    if (names_utf8(std::string(codeset))) return GlyphEncoding::kUtf8;
  }
  locale_t user = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  if (user == static_cast<locale_t>(nullptr)) {
    // A locale that is named but not installed (common in containers) still says what the
    // terminal expects.
    return names_utf8(character_set_variable()) ? GlyphEncoding::kUtf8 : GlyphEncoding::kAscii;
  }
  const bool utf8 = names_utf8(nl_langinfo_l(CODESET, user));
  freelocale(user);
  return utf8 ? GlyphEncoding::kUtf8 : GlyphEncoding::kAscii;
}

TerminalSize terminal_size(int fd) {
  winsize size{};
  if (fd < 0 || ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) {
    return {24, 80};
  }
  return {size.ws_row, size.ws_col};
}

}  // namespace platform
