/*
 * Gathers characters in line_, which write_line empties into the file at line ends, switch-off and
 * finish.
 */
#include "platform/file_printer.h"

namespace platform {

bool FilePrinter::print(std::uint8_t character) {
  // Closed: success without a file, failure with one.
  if (!open_) return file_ == nullptr;
  switch (character) {
    case 0:
      return true;
    case 10:
    case 13:
      line_.push_back(13);
      line_.push_back(10);
      return write_line();
    default:
      line_.push_back(character);
      return true;
  }
}

bool FilePrinter::copy_switched(bool on) {
  if (file_ == nullptr) return true;
  // The file stays open after switching off; only the pending line is written.
  if (!on) return open_ ? write_line() : true;
  if (!open_) open_ = file_->open();
  return open_;
}

void FilePrinter::finish() {
  if (!open_) return;
  write_line();
  // A failed write_line has already closed the file.
  if (open_) file_->close();
  open_ = false;
}

bool FilePrinter::write_line() {
  const bool written = line_.empty() || file_->write(line_);
  line_.clear();
  if (!written) {
    file_->close();
    open_ = false;
  }
  return written;
}

}  // namespace platform
