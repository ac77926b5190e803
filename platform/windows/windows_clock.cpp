#include "platform/windows/windows_clock.h"

#include <windows.h>

namespace platform {
namespace {

std::uint64_t counter() {
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  return static_cast<std::uint64_t>(now.QuadPart);
}

}  // namespace

WindowsClock::WindowsClock() {
  LARGE_INTEGER frequency{};
  QueryPerformanceFrequency(&frequency);
  if (frequency.QuadPart > 0) frequency_ = static_cast<std::uint64_t>(frequency.QuadPart);
  origin_ = counter();
}

std::uint64_t WindowsClock::micros() const {
  // Whole seconds and the rest apart, so that the product never overflows.
  const std::uint64_t counts = counter() - origin_;
  return counts / frequency_ * 1000000u + counts % frequency_ * 1000000u / frequency_;
}

}  // namespace platform
