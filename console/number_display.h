// How a single-precision result is shown: its display text and the one output item that
// writes it on a line of its own.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "console/text_screen.h"

namespace console {

// The display text of a finite value: a sign character (a blank, or "-" below zero), then the
// magnitude rounded once from its exact binary value to seven significant digits, an exact
// half rounding up. The fixed form (7, 1234500, 123.456, .0125) is used when the rounded value
// is below 10000000 and its last significant digit stands no further right than the seventh
// place after the point; otherwise the exponent form (1.234568E+07, 1.5E-07). Both zeros show
// as " 0". Infinities and NaNs, which the program never stores, show as INF and NAN after the
// sign character. Written into `text`; returns the part of it written.
inline constexpr std::size_t kMaxDisplayText = 13;  // -1.234568E-38
using DisplayText = std::array<char, kMaxDisplayText>;
std::string_view format_single(float value, std::span<char, kMaxDisplayText> text);

// The display text and one blank as one output item (the fit rule, then the characters),
// then the line end.
void print_single(TextScreen& screen, float value);

}  // namespace console
