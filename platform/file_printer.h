// The printer copy in a file the user names: on every host that has no printer of its own.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/platform.h"

namespace platform {

// The file a printer copy goes to, as each host opens and writes it.
class PrinterFile {
 public:
  virtual ~PrinterFile() = default;
  // Opens the file to append to it, made if it is not there; false when it cannot be.
  virtual bool open() = 0;
  // Appends all of `bytes`; false when they could not all be written.
  virtual bool write(std::span<const std::uint8_t> bytes) = 0;
  virtual void close() = 0;
};

// The copy's characters as a redirected output takes them: codes 13 and 10 each as CR LF,
// code 0 dropped, every other code its own byte. The file is opened when the copy is first
// switched on, and each line is written out at its end, so that a copy read while the program
// runs is whole up to its last line. A file that cannot be opened, or written, is closed and
// reported, and the next switch on tries it again. Without a file, the copy goes nowhere.
class FilePrinter final : public Printer {
 public:
  explicit FilePrinter(PrinterFile* file) : file_(file) {}
  ~FilePrinter() override { finish(); }
  FilePrinter(const FilePrinter&) = delete;
  FilePrinter& operator=(const FilePrinter&) = delete;

  bool print(std::uint8_t character) override;
  bool copy_switched(bool on) override;
  // The end of the run: the line not yet ended written out, the file closed.
  void finish();

 private:
  bool write_line();

  PrinterFile* file_;
  bool open_ = false;
  std::vector<std::uint8_t> line_;
};

}  // namespace platform
