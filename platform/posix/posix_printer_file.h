// The printer copy's file on a POSIX system: the path as the user named it, opened for
// appending, never through a shell.
#pragma once

#include <span>
#include <string>
#include <utility>

#include "platform/file_printer.h"

namespace platform {

class PosixPrinterFile final : public PrinterFile {
 public:
  explicit PosixPrinterFile(std::string path) : path_(std::move(path)) {}
  ~PosixPrinterFile() override { close(); }
  PosixPrinterFile(const PosixPrinterFile&) = delete;
  PosixPrinterFile& operator=(const PosixPrinterFile&) = delete;

  // Appends to the file, made (mode 0666 less the umask) if it is not there. It does not
  // become the controlling terminal if it is one, and a FIFO nobody reads fails at once
  // instead of waiting for a reader.
  bool open() override;
  bool write(std::span<const std::uint8_t> bytes) override;
  void close() override;

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace platform
