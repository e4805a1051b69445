// A line made in a store of its own, without allocating and without failing: the report and
// the lines on standard error that must be written when memory has run out. A part that does
// not fit is cut at the store's end.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace duskave {

template <std::size_t Size>
struct FixedLine {
  char bytes[Size];
  std::size_t length = 0;

  void add(std::string_view part) noexcept {
    const std::size_t n = std::min(part.size(), Size - length);
    std::memcpy(bytes + length, part.data(), n);
    length += n;
  }
  std::string_view text() const { return {bytes, length}; }
};

}  // namespace duskave
