#include "platform/windows/windows_streams.h"

#include <utility>

namespace platform {

bool is_console_handle(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
         GetFileType(handle) == FILE_TYPE_CHAR && GetConsoleMode(handle, &mode) != 0;
}

WindowsStreams::WindowsStreams(bool input_is_console, bool output_is_console,
                               std::function<void()> before_read)
    : input_(GetStdHandle(STD_INPUT_HANDLE)),
      output_(GetStdHandle(STD_OUTPUT_HANDLE)),
      input_is_console_(input_is_console),
      output_is_console_(output_is_console),
      before_read_(std::move(before_read)),
      input_buffer_(new std::uint8_t[kBufferSize]),
      output_buffer_(new std::uint8_t[kBufferSize]) {
  set_output_room(output_buffer_.get(), output_buffer_.get() + kBufferSize);
}

WindowsStreams::~WindowsStreams() { flush_output(); }

std::optional<std::uint8_t> WindowsStreams::read_input_byte() {
  const std::span<const std::uint8_t> ahead = buffered_input();
  if (!ahead.empty()) [[likely]] {
    take_buffered_input(1);
    return ahead.front();
  }
  return refill_and_read();
}

std::optional<std::uint8_t> WindowsStreams::refill_and_read() {
  if (output_broken_) throw OutputLost();
  if (input_ended_) return std::nullopt;
  // Whoever feeds the input may wait for what we wrote, a prompt above all.
  flush_output();
  if (output_broken_) throw OutputLost();
  if (before_read_) before_read_();
  // The end of a pipe (ERROR_BROKEN_PIPE), of a file, a missing handle or a read error all end
  // the input.
  DWORD got = 0;
  if (input_ == nullptr || input_ == INVALID_HANDLE_VALUE ||
      !ReadFile(input_, input_buffer_.get(), static_cast<DWORD>(kBufferSize), &got, nullptr) ||
      got == 0) {
    input_ended_ = true;
    return std::nullopt;
  }
  if (!output_broken_) set_input_window(input_buffer_.get() + 1, input_buffer_.get() + got);
  return input_buffer_[0];
}

void WindowsStreams::set_output_broken(bool broken) {
  if (!broken) return;
  output_broken_ = true;
  set_input_window(nullptr, nullptr);
}

bool WindowsStreams::write_all(std::span<const std::uint8_t> bytes) {
  if (output_ == nullptr || output_ == INVALID_HANDLE_VALUE) return false;
  while (!bytes.empty()) {
    DWORD written = 0;
    const auto size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    if (!WriteFile(output_, bytes.data(), size, &written, nullptr) || written == 0) return false;
    bytes = bytes.subspan(written);
  }
  return true;
}

void WindowsStreams::write_output(std::span<const std::uint8_t> bytes) {
  std::uint8_t* const start = output_buffer_.get();
  if (bytes.size() > kBufferSize - static_cast<std::size_t>(output_room() - start)) {
    flush_output();
    if (bytes.size() > kBufferSize) {
      if (!output_broken_) set_output_broken(!write_all(bytes));
      return;
    }
  }
  copy_bytes(output_room(), bytes);
  set_output_room(output_room() + bytes.size(), start + kBufferSize);
}

void WindowsStreams::flush_output() {
  // A full disk, a closed handle, a pipe whose reader went away: the output is lost from then
  // on, and the next wait for input ends the program.
  std::uint8_t* const start = output_buffer_.get();
  const auto size = static_cast<std::size_t>(output_room() - start);
  if (!output_broken_ && size > 0) set_output_broken(!write_all(std::span(start, size)));
  set_output_room(start, start + kBufferSize);
}

}  // namespace platform
