#include "console/stream_io.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/simulated/simulated_platform.h"

namespace console {
namespace {

// Streams that gather at most 24 bytes before a write, and record each write.
class SmallBufferStreams final : public platform::StandardStreams {
 public:
  bool input_is_console() const override { return false; }
  bool output_is_console() const override { return false; }
  std::size_t read_input(std::span<std::uint8_t> /*buffer*/) override { return 0; }
  bool write_output(std::span<const std::uint8_t> bytes) override {
    pieces.emplace_back(bytes.begin(), bytes.end());
    return true;
  }
  std::size_t output_buffer_size() const override { return buffer_size; }

  std::size_t buffer_size = 24;
  std::vector<std::string> pieces;
};

std::string joined(const std::vector<std::string>& pieces) {
  std::string all;
  for (const std::string& piece : pieces) all += piece;
  return all;
}

TEST(StreamOutputTest, PiecesOfEverySizeKeepTheirBytesAndTheirOrder) {
  SmallBufferStreams streams;
  StreamOutput output(streams);
  std::string expected;
  for (std::size_t size = 0; size <= 40; ++size) {
    std::string piece;
    for (std::size_t i = 0; i < size; ++i) piece += static_cast<char>('a' + (size + i) % 26);
    output.put(bytes_of(piece));
    expected += piece;
  }
  output.flush();
  EXPECT_EQ(joined(streams.pieces), expected);
  for (const std::string& piece : streams.pieces) EXPECT_LE(piece.size(), 40u);
}

TEST(StreamOutputTest, WithoutABufferEveryPieceIsAWrite) {
  SmallBufferStreams streams;
  streams.buffer_size = 0;
  StreamOutput output(streams);
  output.put(bytes_of("ab"));
  output.put(bytes_of("c"));
  EXPECT_EQ(streams.pieces, (std::vector<std::string>{"ab", "c"}));
}

// The one scan, against a byte-by-byte look, for every length and every place of a low byte
// that is plain or not, at both floors it is used with.
TEST(PlainRunTest, AgreesWithAByteByByteLook) {
  const auto plain_code = [](std::uint8_t c) { return c == 1 || c == 7; };
  for (std::size_t size = 0; size <= 40; ++size) {
    for (std::size_t at = 0; at <= size; ++at) {
      for (const std::uint8_t low : {std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{7},
                                     std::uint8_t{13}, std::uint8_t{20}, std::uint8_t{31}}) {
        std::vector<std::uint8_t> bytes(size, 'x');
        if (at < size) bytes[at] = low;
        if (size > 2 && at + 2 < size) bytes[at + 2] = 1;  // a plain low byte after it
        const auto expect = [&](std::uint8_t floor) {
          std::size_t i = 0;
          while (i < size && (bytes[i] >= floor || plain_code(bytes[i]))) ++i;
          return i;
        };
        SCOPED_TRACE(testing::Message()
                     << "size " << size << ", code " << int{low} << " at " << at);
        EXPECT_EQ(detail::plain_run<14>(bytes, plain_code), expect(14));
        EXPECT_EQ(detail::plain_run<32>(bytes, plain_code), expect(32));
      }
    }
  }
}

// A stream's text: the plain bytes as they are, the special codes by their rules, the column
// kept through all of them.
TEST(StreamOutputTest, SpecialCodesAndTheColumn) {
  struct Case {
    std::string text;
    std::string bytes;
    int column;
  };
  const Case cases[] = {
      {"abc", "abc", 4},
      {std::string("a\0b", 3), "ab", 3},
      {"a\rb", "a\r\nb", 2},
      {"a\nb", "a\r\nb", 2},
      {"ab\tc", "ab\tc", 10},
      {"abc\x0b", "abc\x0b", 1},
      {"abc\x0c"
       "d",
       "abc\x0c"
       "d",
       2},
      {"a\x07\x01z", "a\x07\x01z", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    SmallBufferStreams streams;
    StreamOutput output(streams);
    output.put_text(bytes_of(c.text));
    output.flush();
    EXPECT_EQ(joined(streams.pieces), c.bytes);
    EXPECT_EQ(output.column(), c.column);
  }
}

// CR, LF and CR LF each end a line, whichever read takes the CR and whichever the LF, and
// however far the input was read ahead.
TEST(StreamInputTest, ACrLfLineEndIsOneByte) {
  for (const std::size_t read_ahead : {std::size_t{0}, std::size_t{1}, std::size_t{100}}) {
    SCOPED_TRACE(read_ahead);
    platform::SimulatedStreams streams;
    streams.redirect_input("a\r\nb\n\nc\r\rd\r\n");
    streams.set_read_ahead(read_ahead);
    StreamOutput output(streams);
    platform::SimulatedScreen screen;
    StreamInput input(streams, output, screen);
    std::string taken;
    EXPECT_EQ(input.next_byte(), 'a');
    EXPECT_EQ(input.next_byte(), '\r');
    while (const std::optional<std::uint8_t> byte = input.next_entry_byte()) {
      taken += static_cast<char>(*byte);
    }
    EXPECT_EQ(taken, "b\n\nc\r\rd\r");
  }
}

// Once the output is lost, nothing read ahead is taken: the next read throws.
TEST(StreamInputTest, ALostOutputEndsTheReads) {
  platform::SimulatedStreams streams;
  streams.redirect_input("abc");
  streams.redirect_output();
  StreamOutput output(streams);
  platform::SimulatedScreen screen;
  StreamInput input(streams, output, screen);
  EXPECT_EQ(input.next_byte(), 'a');
  streams.lose_output();
  output.put(bytes_of("x"));
  EXPECT_THROW(input.next_byte(), platform::OutputLost);
  EXPECT_TRUE(output.lost());
}

// Input that starts with UTF-16LE's byte-order mark is read as its text, each character the
// code page 437 byte typing it gives; anything else is read as the bytes it is.
TEST(StreamInputTest, Utf16WithItsMarkIsReadAsText) {
  struct Case {
    const char* name;
    std::string input;
    std::string taken;
  };
  const auto utf16 = [](std::u16string_view text) {
    std::string bytes = "\xFF\xFE";
    for (const char16_t unit : text) {
      bytes += static_cast<char>(unit & 0xFF);
      bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
  };
  const Case cases[] = {
      {"ASCII, its line ends as they are", utf16(u"12\r\n-3\n"), "12\r\n-3\n"},
      {"characters of code page 437", utf16(u"\u00e9\u2591\u00b5"), "\x82\xb0\xe6"},
      {"characters it lacks are dropped, a surrogate pair as one",
       utf16(u"a\u20ac\U0001F600b\xD800"
             u"c\xDC00"
             u"d"),
       "abcd"},
      {"the mark alone is an empty input", "\xFF\xFE", ""},
      {"an odd last byte is dropped", utf16(u"7") + "x", "7"},
      {"the mark further on is two bytes of the input", "1\xFF\xFE", "1\xFF\xFE"},
      {"UTF-16BE's mark is not this one",
       "\xFE\xFF\x00"
       "1",
       "\xFE\xFF\x00"
       "1"},
  };
  for (const Case& c : cases) {
    for (const std::size_t read_ahead :
         {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{100}}) {
      SCOPED_TRACE(std::string(c.name) + ", reads of " + std::to_string(read_ahead));
      platform::SimulatedStreams streams;
      streams.redirect_input(c.input);
      streams.set_read_ahead(read_ahead);
      StreamOutput output(streams);
      platform::SimulatedScreen screen;
      StreamInput input(streams, output, screen);
      std::string taken;
      while (const std::optional<std::uint8_t> byte = input.next_byte()) {
        taken += static_cast<char>(*byte);
      }
      EXPECT_EQ(taken, c.taken);
    }
  }
}

}  // namespace
}  // namespace console
