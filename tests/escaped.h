// Terminal bytes as a failing test prints them: ESC as \e, other control bytes and bytes
// beyond ASCII as \xNN, the rest as they are.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace test_support {

inline std::string escaped(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b == 0x1B) {
      text += "\\e";
    } else if (b < 0x20 || b >= 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      text += hex;
    } else {
      text += c;
    }
  }
  return text;
}

}  // namespace test_support
