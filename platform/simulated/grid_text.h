// A cell grid read back as text, for tests: the characters of its cells, one byte each.
#pragma once

#include <string>

#include "platform/screen_model.h"

namespace platform {

// The 80 characters of a row.
std::string grid_row(const CellGrid& grid, int row);
// A row without its trailing blanks.
std::string grid_trimmed_row(const CellGrid& grid, int row);
// All 25 rows, trailing blanks removed, one line each.
std::string grid_text(const CellGrid& grid);

}  // namespace platform
