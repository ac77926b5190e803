#include "platform/windows/windows_printer_file.h"

#include <algorithm>
#include <climits>

namespace platform {
namespace {

// The path in UTF-16, from the code page the C runtime's arguments and environment are in.
std::wstring wide(const std::string& path) {
  const int size = static_cast<int>(std::min<std::size_t>(path.size(), INT_MAX));
  const int length = MultiByteToWideChar(CP_ACP, 0, path.data(), size, nullptr, 0);
  if (length <= 0) return {};
  std::wstring text(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, path.data(), size, text.data(), length);
  return text;
}

}  // namespace

bool WindowsPrinterFile::open() {
  if (file_ != INVALID_HANDLE_VALUE) return true;
  const std::wstring name = wide(path_);
  if (name.empty()) return false;
  // FILE_APPEND_DATA alone: every write goes to the end, whoever else writes the file.
  file_ = CreateFileW(name.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  return file_ != INVALID_HANDLE_VALUE;
}

bool WindowsPrinterFile::write(std::span<const std::uint8_t> bytes) {
  if (file_ == INVALID_HANDLE_VALUE) return false;
  while (!bytes.empty()) {
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
    DWORD written = 0;
    if (!WriteFile(file_, bytes.data(), piece, &written, nullptr) || written == 0) return false;
    bytes = bytes.subspan(written);
  }
  return true;
}

void WindowsPrinterFile::close() {
  if (file_ == INVALID_HANDLE_VALUE) return;
  CloseHandle(file_);
  file_ = INVALID_HANDLE_VALUE;
}

}  // namespace platform
