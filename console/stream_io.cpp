#include "console/stream_io.h"

#include <utility>

#include "platform/cp437.h"

namespace console {
namespace {

// The read-ahead of a redirected input: one read a buffer.
constexpr std::size_t kInputBufferSize = 64 * 1024;

}  // namespace

StreamOutput::StreamOutput(platform::StandardStreams& streams)
    : streams_(streams), capacity_(streams.output_buffer_size()) {}

void StreamOutput::put_code(std::uint8_t code) {
  switch (code) {
    case control::kNull:
      return;
    case control::kCarriageReturn:
    case control::kLineFeed:
      line_end();
      return;
    case control::kHome:
    case control::kFormFeed:
      put(std::span(&code, 1));
      column_ = 1;
      return;
    case control::kTab:
      put(std::span(&code, 1));
      column_ = (column_ - 1) / control::kTabWidth * control::kTabWidth + 1 + control::kTabWidth;
      return;
    default:
      put(std::span(&code, 1));
      ++column_;
      return;
  }
}

void StreamOutput::put_text_from(std::span<const std::uint8_t> bytes, std::size_t run) {
  while (true) {
    if (run > 0) put_plain(bytes.first(run));
    bytes = bytes.subspan(run);
    if (bytes.empty()) return;
    put_code(bytes.front());
    bytes = bytes.subspan(1);
    run = detail::plain_run<kStreamPlainFloor>(bytes, stream_plain);
  }
}

void StreamOutput::put_beyond_buffer(std::span<const std::uint8_t> bytes) {
  if (lost_) return;
  if (capacity_ == 0) {
    write(bytes);
    return;
  }
  if (!buffer_) {
    // Made at the first byte: a run that writes nothing to its output needs none. Not cleared:
    // only what is written into it is ever read. (A plain new[]: the web build's standard
    // library has no make_unique_for_overwrite.)
    buffer_.reset(new std::uint8_t[capacity_]);
  } else {
    write({buffer_.get(), next_});
    if (lost_) return;
  }
  next_ = buffer_.get();
  end_ = next_ + capacity_;
  if (bytes.size() > capacity_) {
    write(bytes);
    return;
  }
  detail::copy_bytes(next_, bytes);
  next_ += bytes.size();
}

void StreamOutput::flush() {
  if (lost_) return;
  if (buffer_ && next_ != buffer_.get()) {
    write({buffer_.get(), next_});
    next_ = buffer_.get();
  }
}

void StreamOutput::write(std::span<const std::uint8_t> bytes) {
  if (!lost_ && !streams_.write_output(bytes)) set_lost();
}

void StreamOutput::set_lost() {
  lost_ = true;
  // From now on every piece is dropped at once, and nothing read ahead is taken.
  next_ = end_ = buffer_.get();
  if (input_ != nullptr) input_->close();
}

StreamInput::StreamInput(platform::StandardStreams& streams, StreamOutput& output,
                         platform::ConsoleScreen& screen)
    : streams_(streams), output_(output), screen_(screen) {
  output_.input_ = this;
}

std::size_t StreamInput::take_encoding(std::size_t n) {
  std::uint8_t* bytes = buffer_.get();
  std::size_t from = 0;
  if (!first_read_done_) {
    first_read_done_ = true;
    // The mark's second byte may come in a read of its own.
    if (n == 1 && bytes[0] == kUtf16Mark[0]) {
      n += streams_.read_input({bytes + 1, kInputBufferSize - 1});
    }
    if (n >= 2 && bytes[0] == kUtf16Mark[0] && bytes[1] == kUtf16Mark[1]) {
      utf16_ = true;
      from = 2;
    }
  }
  if (!utf16_) return n;
  // Each character as a byte of code page 437, written over the units it came from (never
  // ahead of them: a unit is two bytes); a character the code page lacks is dropped.
  std::size_t to = 0;
  const auto put = [&](char32_t c) {
    if (const std::optional<std::uint8_t> code = platform::unicode_to_cp437(c)) bytes[to++] = *code;
  };
  for (std::size_t i = from; i < n; ++i) {
    if (!low_byte_) {
      low_byte_ = bytes[i];
      continue;
    }
    const auto unit = static_cast<char16_t>(*low_byte_ | bytes[i] << 8);
    low_byte_.reset();
    const char16_t high = std::exchange(high_surrogate_, char16_t{0});
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      high_surrogate_ = unit;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      if (high != 0) put(0x10000 + ((char32_t{high} - 0xD800) << 10) + (char32_t{unit} - 0xDC00));
    } else {
      put(unit);
    }
  }
  return to;
}

std::optional<std::uint8_t> StreamInput::read_on() {
  if (output_.lost()) throw platform::OutputLost();
  if (ended_) return std::nullopt;
  // Whoever feeds the input may wait for what was written, a prompt above all.
  output_.flush();
  if (output_.lost()) throw platform::OutputLost();
  screen_.show();
  if (!buffer_) buffer_.reset(new std::uint8_t[kInputBufferSize]);  // not cleared, as above
  std::size_t n = 0;
  // A read of UTF-16 may leave nothing to take (half a character, a byte-order mark alone).
  while (n == 0) {
    n = streams_.read_input({buffer_.get(), kInputBufferSize});
    if (n == 0) {
      ended_ = true;
      return std::nullopt;
    }
    n = take_encoding(n);
  }
  next_ = buffer_.get() + 1;
  end_ = buffer_.get() + n;
  after_carriage_return_ = buffer_[0] == control::kCarriageReturn;
  return buffer_[0];
}

}  // namespace console
