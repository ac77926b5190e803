// The printer copy's file on Windows: the path as the user named it, in the program's code
// page as its command line and environment come, opened for appending.
#pragma once

#include <windows.h>

#include <span>
#include <string>
#include <utility>

#include "platform/file_printer.h"

namespace platform {

class WindowsPrinterFile final : public PrinterFile {
 public:
  explicit WindowsPrinterFile(std::string path) : path_(std::move(path)) {}
  ~WindowsPrinterFile() override { close(); }
  WindowsPrinterFile(const WindowsPrinterFile&) = delete;
  WindowsPrinterFile& operator=(const WindowsPrinterFile&) = delete;

  // Appends to the file, made if it is not there; others may read and write it meanwhile.
  bool open() override;
  bool write(std::span<const std::uint8_t> bytes) override;
  void close() override;

 private:
  std::string path_;
  HANDLE file_ = INVALID_HANDLE_VALUE;
};

}  // namespace platform
