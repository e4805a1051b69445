// Finding where a run of ordinary bytes ends. The line reader and the text screen both look
// for a few special bytes (line ends, control codes, the end mark) that all lie below 0x20, in
// texts made mostly of bytes at or above it: they let the bytes at or above 0x20 through in
// blocks, and look only at the few below it.
#pragma once

#include <cstddef>

namespace duskave {

// How many bytes at the start lie at or above 0x20 (as unsigned bytes).
std::size_t runAtOrAboveSpace(const char* bytes, std::size_t size);

// Whether every byte lies at or above 0x20: runAtOrAboveSpace(bytes, size) == size, for a
// short text that is mostly such bytes, without finding where a run ends.
inline bool allAtOrAboveSpace(const char* bytes, std::size_t size) {
  constexpr std::size_t kBlock = 16;
  const auto* text = reinterpret_cast<const unsigned char*>(bytes);
  if (size < kBlock) {
    for (std::size_t i = 0; i < size; ++i) {
      if (text[i] < 0x20) return false;
    }
    return true;
  }
  // The smallest byte at each of sixteen places, over the blocks of sixteen and a last block
  // that ends where the text ends, then the smallest of those: plain loops of a fixed sixteen,
  // which become vector steps, with no search for where a run ends.
  unsigned char least[kBlock];
  for (std::size_t i = 0; i < kBlock; ++i) least[i] = text[size - kBlock + i];
  for (std::size_t at = 0; at + kBlock < size; at += kBlock) {
    for (std::size_t i = 0; i < kBlock; ++i) {
      least[i] = text[at + i] < least[i] ? text[at + i] : least[i];
    }
  }
  unsigned char smallest = 0xFF;
  for (std::size_t i = 0; i < kBlock; ++i) smallest = least[i] < smallest ? least[i] : smallest;
  return smallest >= 0x20;
}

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
