#include "platform/posix/posix_printer_file.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/posix/fd_io.h"

namespace platform {

bool PosixPrinterFile::open() {
  if (fd_ >= 0) return true;
  const int fd = retry_interrupted([&] {
    return ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
                  0666);
  });
  if (fd < 0) return false;
  // Non-blocking only for the open: the copy's lines are written whole, as to any file.
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

bool PosixPrinterFile::write(std::span<const std::uint8_t> bytes) {
  return fd_ >= 0 && write_all(fd_, bytes);
}

void PosixPrinterFile::close() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
}

}  // namespace platform
