// Stream mode: standard input and output as byte streams when they are not the console. One
// owner for all of it: the read-ahead of the input and the line ends it pairs, the output
// buffer with the stream column and the codes a stream treats its own way, the one scan that
// finds a run of bytes nothing needs to look at one by one, and what a lost output means for
// the reads after it. The host only moves spans of bytes (platform::StandardStreams).
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "console/control_codes.h"
#include "platform/platform.h"

namespace console {

// The codes a stream does not simply pass on: 0 is dropped, CR and LF each become CR LF, and
// tab, home and form feed move the stream column their own way. Every other code stands for
// itself and moves the column by one.
inline constexpr std::array<std::uint8_t, 6> kStreamSpecialCodes = {
    control::kNull, control::kTab,      control::kLineFeed,
    control::kHome, control::kFormFeed, control::kCarriageReturn};
// Every special code lies below this, so a scan can pass over the bytes from it on unread.
inline constexpr std::uint8_t kStreamPlainFloor = 14;

inline constexpr std::array<bool, 256> kStreamSpecial = [] {
  std::array<bool, 256> special{};
  for (std::uint8_t c : kStreamSpecialCodes) special[c] = true;
  return special;
}();
static_assert([] {
  for (std::uint8_t c : kStreamSpecialCodes) {
    if (c >= kStreamPlainFloor) return false;
  }
  return true;
}());

constexpr bool stream_plain(std::uint8_t code) { return !kStreamSpecial[code]; }

// The speed of stream mode: a scan that passes over plain bytes a word at a time, and a copy of
// short runs without a library call. Only stream mode and its own checks use them.
namespace detail {

// How many of the bytes of the word at `bytes` (8 or 4 of them), counted from the first, are
// from `kFloor` on. (The lowest byte flagged is exact: a borrow only runs on from a byte below
// the floor.)
template <std::uint8_t kFloor, typename Word>
[[gnu::always_inline]] inline std::size_t bytes_from_floor(const std::uint8_t* bytes) {
  static_assert(kFloor <= 0x80);
  constexpr auto kEachByte = static_cast<Word>(0x0101010101010101);
  constexpr auto kHighBits = static_cast<Word>(0x8080808080808080);
  Word word;
  std::memcpy(&word, bytes, sizeof word);
  const auto below = static_cast<Word>((word - kFloor * kEachByte) & ~word & kHighBits);
  return below == 0 ? sizeof word : static_cast<std::size_t>(std::countr_zero(below)) / 8;
}

// The scan: how many bytes from the start of `bytes` are plain, where every byte from `kFloor`
// on is plain and a byte below it is plain when `plain` says so. On a little-endian machine
// eight bytes at a time, the last word overlapping the one before (a short text in two
// overlapping words), and byte by byte only from a byte below the floor.
template <std::uint8_t kFloor, typename Plain>
[[gnu::always_inline]] inline std::size_t plain_run(std::span<const std::uint8_t> bytes,
                                                    Plain plain) {
  const std::uint8_t* data = bytes.data();
  const std::size_t size = bytes.size();
  std::size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    if (size >= 8) {
      while (i + 8 <= size) {
        const std::size_t n = bytes_from_floor<kFloor, std::uint64_t>(data + i);
        i += n;
        if (n < 8) break;
      }
      if (i + 8 > size && i < size) {
        const std::size_t at = size - 8 + bytes_from_floor<kFloor, std::uint64_t>(data + size - 8);
        if (at == size) return size;
        i = std::max(i, at);
      }
    } else if (size >= 4 && bytes_from_floor<kFloor, std::uint32_t>(data) == 4 &&
               bytes_from_floor<kFloor, std::uint32_t>(data + size - 4) == 4) {
      return size;
    }
  }
  for (; i < size; ++i) {
    if (data[i] < kFloor && !plain(data[i])) return i;
  }
  return size;
}

// Copies bytes to `to`; short runs without a library call.
inline void copy_bytes(std::uint8_t* to, std::span<const std::uint8_t> bytes) {
  const std::uint8_t* from = bytes.data();
  const std::size_t size = bytes.size();
  if (size > 16) {
    if (size > 32) {
      std::memcpy(to, from, size);
      return;
    }
    // Two overlapping halves of 16.
    std::uint64_t words[4];
    std::memcpy(&words[0], from, 16);
    std::memcpy(&words[2], from + size - 16, 16);
    std::memcpy(to, &words[0], 16);
    std::memcpy(to + size - 16, &words[2], 16);
    return;
  }
  // Two overlapping words of the largest size that fits.
  const auto copy_pair = [&](auto word) {
    constexpr std::size_t kWord = sizeof word;
    decltype(word) tail;
    std::memcpy(&word, from, kWord);
    std::memcpy(&tail, from + size - kWord, kWord);
    std::memcpy(to, &word, kWord);
    std::memcpy(to + size - kWord, &tail, kWord);
  };
  if (size >= 8) {
    copy_pair(std::uint64_t{});
  } else if (size >= 4) {
    copy_pair(std::uint32_t{});
  } else if (size >= 2) {
    copy_pair(std::uint16_t{});
  } else if (size == 1) {
    to[0] = from[0];
  }
}

}  // namespace detail

inline std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

class StreamInput;

// Standard output: a buffer of the host's size, written out when it is full, before every wait
// for input and at the end. A write that fails loses the output for good: what is written
// after it goes nowhere, and the next wait for input throws platform::OutputLost.
class StreamOutput {
 public:
  explicit StreamOutput(platform::StandardStreams& streams);
  ~StreamOutput() { flush(); }
  StreamOutput(const StreamOutput&) = delete;
  StreamOutput& operator=(const StreamOutput&) = delete;

  // Bytes as they are, the column untouched: the lifecycle's reports.
  void put(std::span<const std::uint8_t> bytes) {
    if (bytes.size() <= static_cast<std::size_t>(end_ - next_)) [[likely]] {
      detail::copy_bytes(next_, bytes);
      next_ += bytes.size();
    } else {
      put_beyond_buffer(bytes);
    }
  }
  // Bytes that go out as they are, each moving the column by one: an entry of the line
  // editor, every code of which is a character.
  void put_plain(std::span<const std::uint8_t> bytes) {
    put(bytes);
    column_ += static_cast<int>(bytes.size());
  }
  // Text by the stream's rules: the plain bytes in one piece, each special code its own way.
  void put_text(std::span<const std::uint8_t> bytes) {
    const std::size_t run = detail::plain_run<kStreamPlainFloor>(bytes, stream_plain);
    if (run == bytes.size()) [[likely]] {
      put_plain(bytes);
    } else {
      put_text_from(bytes, run);
    }
  }
  void put_code(std::uint8_t code);
  void line_end() {
    static constexpr std::uint8_t kLineEnd[] = {control::kCarriageReturn, control::kLineFeed};
    put(kLineEnd);
    column_ = 1;
  }
  // The column the next byte goes to, counted from 1 at the last line end.
  int column() const { return column_; }

  // Writes out what the buffer holds and has the host show it; records a failure.
  void flush();
  bool lost() const { return lost_; }

 private:
  friend class StreamInput;

  void put_text_from(std::span<const std::uint8_t> bytes, std::size_t run);
  void put_beyond_buffer(std::span<const std::uint8_t> bytes);
  void write(std::span<const std::uint8_t> bytes);
  void set_lost();

  platform::StandardStreams& streams_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t capacity_;
  std::uint8_t* next_ = nullptr;
  std::uint8_t* end_ = nullptr;
  int column_ = 1;
  bool lost_ = false;
  StreamInput* input_ = nullptr;  // told when the output is lost
};

// Standard input: read ahead a buffer at a time, taken a byte or a run at a time. Input that
// starts with the byte-order mark of UTF-16LE (a file written by Windows PowerShell's `>`) is
// read as that text: the mark dropped, each character the code page 437 byte that typing it
// gives, a character the code page lacks dropped, so that the same text gives the same run
// whatever wrote it. Before it
// reads on, which may wait, it writes out the output, since whoever feeds the input may wait
// for a prompt, and has the host show the screen; once the output is lost, nothing read ahead
// is taken any more and the next read throws platform::OutputLost.
class StreamInput {
 public:
  StreamInput(platform::StandardStreams& streams, StreamOutput& output,
              platform::ConsoleScreen& screen);
  ~StreamInput() { output_.input_ = nullptr; }
  StreamInput(const StreamInput&) = delete;
  StreamInput& operator=(const StreamInput&) = delete;

  // The next byte; none at the end of the input.
  std::optional<std::uint8_t> next_byte() {
    if (next_ != end_) [[likely]] {
      after_carriage_return_ = *next_ == control::kCarriageReturn;
      return *next_++;
    }
    return read_on();
  }
  // The next byte of an entry: as next_byte(), but a line end of CR LF is one byte, the CR,
  // whichever entry or wait took the CR.
  std::optional<std::uint8_t> next_entry_byte() {
    while (true) {
      const bool after_carriage_return = after_carriage_return_;
      const std::optional<std::uint8_t> byte = next_byte();
      if (!byte || *byte != control::kLineFeed || !after_carriage_return) return byte;
    }
  }
  // The bytes read ahead from the next one on that `plain` takes as a run (a byte from
  // `kFloor` on always), at most `limit` of them, without reading on. take() takes them.
  template <std::uint8_t kFloor, typename Plain>
  std::span<const std::uint8_t> run_ahead(std::size_t limit, Plain plain) const {
    const std::span<const std::uint8_t> ahead(next_, std::min(limit, ahead_size()));
    return ahead.first(detail::plain_run<kFloor>(ahead, plain));
  }
  // The next line, when the bytes read ahead hold all of it: its bytes, which `plain` takes as
  // a run (a byte from `kFloor` on always), at most `limit` of them, and the line end after
  // them, which is taken too. None, with nothing taken, when the line holds another byte or
  // goes on past what was read ahead.
  template <std::uint8_t kFloor, typename Plain>
  std::optional<std::span<const std::uint8_t>> take_line(std::size_t limit, Plain plain) {
    if (next_ != end_ && *next_ == control::kLineFeed && after_carriage_return_) {
      ++next_;
      after_carriage_return_ = false;
    }
    const std::span<const std::uint8_t> run = run_ahead<kFloor>(limit, plain);
    if (run.size() == ahead_size()) return std::nullopt;
    const std::uint8_t end = next_[run.size()];
    if (end != control::kCarriageReturn && end != control::kLineFeed) return std::nullopt;
    next_ += run.size() + 1;
    after_carriage_return_ = end == control::kCarriageReturn;
    return run;
  }
  // Takes the first `count` bytes of a run (none of them a CR).
  void take(std::size_t count) {
    if (count == 0) return;
    next_ += count;
    after_carriage_return_ = false;
  }

 private:
  friend class StreamOutput;

  std::size_t ahead_size() const { return static_cast<std::size_t>(end_ - next_); }
  std::optional<std::uint8_t> read_on();
  // The `n` bytes just read as the input's bytes: the first read's byte-order mark found, UTF-16
  // turned into code page 437 in place. How many bytes are left to take.
  std::size_t take_encoding(std::size_t n);
  void close() { next_ = end_ = buffer_.get(); }

  static constexpr std::uint8_t kUtf16Mark[2] = {0xFF, 0xFE};

  platform::StandardStreams& streams_;
  StreamOutput& output_;
  platform::ConsoleScreen& screen_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  const std::uint8_t* next_ = nullptr;
  const std::uint8_t* end_ = nullptr;
  bool ended_ = false;
  // A redirected input ends its lines in CR, LF or CR LF: after a CR, the LF that may follow
  // belongs to the same line end.
  bool after_carriage_return_ = false;
  bool first_read_done_ = false;
  bool utf16_ = false;
  std::optional<std::uint8_t> low_byte_;  // the first byte of a UTF-16 unit, until its second
  char16_t high_surrogate_ = 0;           // the first unit of a surrogate pair, until its second
};

}  // namespace console
