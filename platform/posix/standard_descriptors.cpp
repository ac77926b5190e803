#include "platform/posix/standard_descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

// A descriptor that is closed at start would be taken by the next file the program opens (the
// terminal, the wake-up pipe), and the program's output would go there. /dev/null holds the
// place, opened the wrong way round so that every read or write still fails as on a closed
// descriptor.
void hold_closed_descriptor(int fd, int flags) {
  if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) return;
  const int held = ::open("/dev/null", flags | O_CLOEXEC);
  if (held >= 0 && held != fd) {
    ::dup2(held, fd);
    ::close(held);
  }
}

}  // namespace

StandardDescriptors::StandardDescriptors() {
  hold_closed_descriptor(STDIN_FILENO, O_WRONLY);
  hold_closed_descriptor(STDOUT_FILENO, O_RDONLY);
  hold_closed_descriptor(STDERR_FILENO, O_RDONLY);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &saved_sigpipe_);
  sigaction(SIGXFSZ, &ignore, &saved_sigxfsz_);
}

StandardDescriptors::~StandardDescriptors() {
  sigaction(SIGXFSZ, &saved_sigxfsz_, nullptr);
  sigaction(SIGPIPE, &saved_sigpipe_, nullptr);
}

}  // namespace platform
