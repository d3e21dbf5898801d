#pragma once

#include <cstdint>
#include <limits>

namespace zarn {

// a + b, or the largest value where the sum would wrap: deadlines far ahead stay far ahead.
inline std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  constexpr auto MAX = std::numeric_limits<std::uint64_t>::max();
  return a > MAX - b ? MAX : a + b;
}

}  // namespace zarn
