#include "platform/file_printer.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

// A file that records what is done to it, and can be made to fail.
class RecordedFile final : public PrinterFile {
 public:
  bool open() override {
    ++opens;
    is_open = opens > failing_opens;
    return is_open;
  }
  bool write(std::span<const std::uint8_t> bytes) override {
    EXPECT_TRUE(is_open);
    if (failing_writes > 0) {
      --failing_writes;
      return false;
    }
    writes.emplace_back(bytes.begin(), bytes.end());
    return true;
  }
  void close() override {
    ++closes;
    is_open = false;
  }
  std::string contents() const {
    std::string all;
    for (const std::string& w : writes) all += w;
    return all;
  }

  int opens = 0;
  int closes = 0;
  int failing_opens = 0;
  int failing_writes = 0;
  bool is_open = false;
  std::vector<std::string> writes;
};

void print(FilePrinter& printer, const std::string& text) {
  for (const char c : text) EXPECT_TRUE(printer.print(static_cast<std::uint8_t>(c)));
}

// The copy's bytes are those a redirected output takes: codes 13 and 10 each as CR LF, code 0
// dropped, every other code, the bell and the tab among them, its own byte. A line is written
// at its end, in one piece.
TEST(FilePrinterTest, LinesByTheStreamsRules) {
  RecordedFile file;
  FilePrinter printer(&file);
  EXPECT_TRUE(printer.copy_switched(true));
  print(printer, std::string("n = 1\r\x03\x07\t\xFF", 10));
  EXPECT_EQ(file.writes, std::vector<std::string>{"n = 1\r\n"});
  print(printer, std::string("\0x\n\r", 4));
  EXPECT_EQ(file.writes, (std::vector<std::string>{"n = 1\r\n", "\x03\x07\t\xFFx\r\n", "\r\n"}));
}

// The file is opened when the copy is first switched on, once; switched off, the copy writes
// out the line it has begun; the end of the run does the same and closes the file.
TEST(FilePrinterTest, OpenedAtTheFirstSwitchOnWrittenOutAtEachSwitchOff) {
  RecordedFile file;
  {
    FilePrinter printer(&file);
    EXPECT_EQ(file.opens, 0);
    EXPECT_TRUE(printer.copy_switched(true));
    print(printer, "ab");
    EXPECT_TRUE(file.writes.empty());
    EXPECT_TRUE(printer.copy_switched(false));
    EXPECT_EQ(file.contents(), "ab");
    EXPECT_TRUE(printer.copy_switched(true));
    print(printer, "cd");
    EXPECT_EQ(file.opens, 1);
  }
  EXPECT_EQ(file.contents(), "abcd");
  EXPECT_EQ(file.closes, 1);
}

// A file that cannot be opened refuses the copy, and is tried again at the next switch on; one
// that fails a write is closed, the copy refused, and opened again at the next switch on.
TEST(FilePrinterTest, FailuresRefuseTheCopyAndTheNextSwitchOnTriesAgain) {
  RecordedFile file;
  file.failing_opens = 1;
  FilePrinter printer(&file);
  EXPECT_FALSE(printer.copy_switched(true));
  EXPECT_FALSE(printer.print('x'));
  EXPECT_TRUE(printer.copy_switched(true));
  EXPECT_EQ(file.opens, 2);
  file.failing_writes = 1;
  EXPECT_TRUE(printer.print('a'));
  EXPECT_FALSE(printer.print('\r'));
  EXPECT_FALSE(file.is_open);
  EXPECT_FALSE(printer.print('b'));
  EXPECT_TRUE(printer.copy_switched(true));
  EXPECT_EQ(file.opens, 3);
  print(printer, "c\r");
  EXPECT_EQ(file.contents(), "c\r\n");  // the line that failed is lost, not written twice
}

// Without a file the copy goes nowhere and never fails, as on a host without a printer.
TEST(FilePrinterTest, WithoutAFileTheCopyGoesNowhere) {
  FilePrinter printer(nullptr);
  EXPECT_TRUE(printer.copy_switched(true));
  EXPECT_TRUE(printer.print('a'));
  EXPECT_TRUE(printer.print('\r'));
  EXPECT_TRUE(printer.copy_switched(false));
}

}  // namespace
}  // namespace platform
