#include "platform/windows/windows_streams.h"

#include <algorithm>
#include <utility>

namespace platform {
namespace {

bool usable(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

}  // namespace

bool is_console_handle(HANDLE handle) {
  DWORD mode = 0;
  return usable(handle) && GetFileType(handle) == FILE_TYPE_CHAR &&
         GetConsoleMode(handle, &mode) != 0;
}

WindowsStreams::WindowsStreams(bool input_is_console, bool output_is_console,
                               std::function<bool()> interrupted)
    : input_(GetStdHandle(STD_INPUT_HANDLE)),
      output_(GetStdHandle(STD_OUTPUT_HANDLE)),
      input_is_console_(input_is_console),
      output_is_console_(output_is_console),
      interrupted_(std::move(interrupted)) {}

std::size_t WindowsStreams::read_input(std::span<std::uint8_t> buffer) {
  // The end of a pipe (ERROR_BROKEN_PIPE), of a file, a missing handle or a read error all end
  // the input.
  const auto size = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1u << 30));
  DWORD got = 0;
  if (interrupted_ && interrupted_()) throw Interrupted();
  const bool read = usable(input_) && ReadFile(input_, buffer.data(), size, &got, nullptr);
  if (interrupted_ && interrupted_()) throw Interrupted();
  return read ? got : 0;
}

bool WindowsStreams::write_output(std::span<const std::uint8_t> bytes) {
  // A full disk, a closed handle, a pipe whose reader went away: the output is lost from then
  // on.
  if (!usable(output_) || write_cancelled_) return false;
  while (!bytes.empty()) {
    DWORD written = 0;
    const auto size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    if (!WriteFile(output_, bytes.data(), size, &written, nullptr) || written == 0) {
      // A write blocked on a reader that does not read, cancelled for an interrupt: what was
      // written stays written, and nothing more is tried, for it would block again.
      if (interrupted_ && interrupted_()) write_cancelled_ = true;
      return false;
    }
    bytes = bytes.subspan(written);
  }
  return true;
}

}  // namespace platform
