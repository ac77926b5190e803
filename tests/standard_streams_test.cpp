/*
 * Checks how put_output() shares work with a stream's own write_output(): pieces that fit go into
 * the room the stream has opened, the others are passed on. One stream offers a 24-byte buffer and
 * must keep all bytes in order across both paths; the other offers no room, so its writes show the
 * pieces unmerged.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform {
namespace {

// Streams with a small buffer whose free part is open to put_output(), as the POSIX streams
// keep theirs; write_output() takes what does not fit, and flush_output() empties the buffer.
class BufferedStreams final : public StandardStreams {
 public:
  // Opens the whole buffer as free room; without this call the base class would have nowhere to
  // gather bytes.
  BufferedStreams() { set_output_room(buffer_.data(), buffer_.data() + buffer_.size()); }

  bool input_is_console() const override { return false; }
  bool output_is_console() const override { return false; }
  std::optional<std::uint8_t> read_input_byte() override { return std::nullopt; }
  void write_output(std::span<const std::uint8_t> bytes) override {
    ++calls;
    // The buffered bytes are older than the new ones, so they have to go out first or the order
    // would break.
    flush_output();
    written.append(bytes.begin(), bytes.end());
  }
  void flush_output() override {
    // output_room() points to where the free part begins, so the range from the start of the
    // buffer up to it is exactly what has been gathered.
    written.append(buffer_.data(), output_room());
    // Reopens the full buffer; otherwise the next flush would append the same bytes again.
    set_output_room(buffer_.data(), buffer_.data() + buffer_.size());
  }
  bool output_lost() const override { return false; }

  std::string written;
  int calls = 0;

 private:
  std::array<std::uint8_t, 24> buffer_{};
};

std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

TEST(StandardStreamsTest, PiecesOfEverySizeKeepTheirBytesAndTheirOrder) {
  BufferedStreams streams;
  std::string expected;
  // Sizes 0 to 6 fill 21 of the 24 bytes, so the piece of 7 is the first that does not fit, and
  // from 25 on a piece exceeds even an empty buffer.
  for (std::size_t size = 0; size <= 40; ++size) {
    std::string piece;
    // The starting letter moves with the size, as in "def" for 3 and "efgh" for 4, so a lost or
    // misplaced piece changes the text.
    for (std::size_t i = 0; i < size; ++i) piece += static_cast<char>('a' + (size + i) % 26);
    streams.put_output(bytes_of(piece));
    expected += piece;
  }
  streams.flush_output();
  EXPECT_EQ(streams.written, expected);
  EXPECT_GT(streams.calls, 0);  // the pieces that did not fit went through write_output
}

TEST(StandardStreamsTest, WithoutRoomEveryPieceIsAWrite) {
  // Does not call set_output_room(), so there is no room to gather in.
  struct Unbuffered final : StandardStreams {
    bool input_is_console() const override { return false; }
    bool output_is_console() const override { return false; }
    std::optional<std::uint8_t> read_input_byte() override { return std::nullopt; }
    void write_output(std::span<const std::uint8_t> bytes) override {
      pieces.emplace_back(bytes.begin(), bytes.end());
    }
    void flush_output() override {}
    bool output_lost() const override { return false; }
    std::vector<std::string> pieces;
  } streams;
  streams.put_output(bytes_of("ab"));
  streams.put_output(bytes_of("c"));
  // Two entries instead of one "abc" show that each piece was written by itself, and without a
  // flush.
  EXPECT_EQ(streams.pieces, (std::vector<std::string>{"ab", "c"}));
}

}  // namespace
}  // namespace platform
