#include "platform/windows/windows_streams.h"

#include <algorithm>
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
      before_read_(std::move(before_read)) {}

std::size_t WindowsStreams::read_input(std::span<std::uint8_t> buffer) {
  if (before_read_) before_read_();
  // The end of a pipe (ERROR_BROKEN_PIPE), of a file, a missing handle or a read error all end
  // the input.
  DWORD got = 0;
  if (input_ == nullptr || input_ == INVALID_HANDLE_VALUE ||
      !ReadFile(input_, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
    return 0;
  }
  return got;
}

bool WindowsStreams::write_output(std::span<const std::uint8_t> bytes) {
  // A full disk, a closed handle, a pipe whose reader went away: the output is lost from then
  // on.
  if (output_ == nullptr || output_ == INVALID_HANDLE_VALUE) return false;
  while (!bytes.empty()) {
    DWORD written = 0;
    const auto size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    if (!WriteFile(output_, bytes.data(), size, &written, nullptr) || written == 0) return false;
    bytes = bytes.subspan(written);
  }
  return true;
}

}  // namespace platform
