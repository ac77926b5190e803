#include "console/stream_io.h"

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
  // A host that writes at once may still learn of a failure only here (a page shows the
  // screen; a file's last block meets a full disk).
  if (!lost_ && !streams_.flush_output()) set_lost();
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

std::optional<std::uint8_t> StreamInput::read_on() {
  if (output_.lost()) throw platform::OutputLost();
  if (ended_) return std::nullopt;
  // Whoever feeds the input may wait for what was written, a prompt above all.
  output_.flush();
  if (output_.lost()) throw platform::OutputLost();
  screen_.show();
  if (!buffer_) buffer_.reset(new std::uint8_t[kInputBufferSize]);  // not cleared, as above
  const std::size_t n = streams_.read_input({buffer_.get(), kInputBufferSize});
  if (n == 0) {
    ended_ = true;
    return std::nullopt;
  }
  next_ = buffer_.get() + 1;
  end_ = buffer_.get() + n;
  after_carriage_return_ = buffer_[0] == control::kCarriageReturn;
  return buffer_[0];
}

}  // namespace console
