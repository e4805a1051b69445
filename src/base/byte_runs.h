// Finding where a run of ordinary bytes ends. The line reader and the text screen both look
// for a few special bytes (line ends, control codes, the end mark) that all lie below 0x20, in
// texts made mostly of bytes at or above it: they let the bytes at or above 0x20 through in
// blocks, and look only at the few below it.
#pragma once

#include <cstddef>

namespace duskave {

// How many bytes at the start lie at or above 0x20 (as unsigned bytes).
std::size_t runAtOrAboveSpace(const char* bytes, std::size_t size);

// How many bytes at the start are not stops. Every byte that `isStop` accepts must lie below
// 0x20.
template <typename IsStop>
std::size_t runUntilStop(const char* bytes, std::size_t size, IsStop isStop) {
  std::size_t n = 0;
  for (;;) {
    n += runAtOrAboveSpace(bytes + n, size - n);
    if (n == size || isStop(bytes[n])) return n;
    ++n;
  }
}

}  // namespace duskave
