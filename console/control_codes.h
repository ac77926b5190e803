// The character codes below 32 that the text screen's character path acts on instead of
// showing their glyphs; every other code, these in an entry's echo included, is a glyph.
#pragma once

#include <cstdint>

namespace console::control {

inline constexpr std::uint8_t kNull = 0;  // nothing on the screen, dropped from a stream
inline constexpr std::uint8_t kBell = 7;
inline constexpr std::uint8_t kTab = 9;
inline constexpr std::uint8_t kLineFeed = 10;
inline constexpr std::uint8_t kHome = 11;      // cursor to row 1, column 1
inline constexpr std::uint8_t kFormFeed = 12;  // clears the screen
inline constexpr std::uint8_t kCarriageReturn = 13;
inline constexpr std::uint8_t kCursorRight = 28;
inline constexpr std::uint8_t kCursorLeft = 29;
inline constexpr std::uint8_t kCursorUp = 30;
inline constexpr std::uint8_t kCursorDown = 31;

// The first code that is a glyph wherever it is written.
inline constexpr std::uint8_t kFirstPrintable = 32;

// Tab stops stand every 8 columns.
inline constexpr int kTabWidth = 8;

}  // namespace console::control
