// The texts of the run-time errors.
#pragma once

#include <string_view>

namespace lifecycle {

// The text for a run-time error number; "Unprintable error" for a number without one.
std::string_view message_text(int number);

}  // namespace lifecycle
