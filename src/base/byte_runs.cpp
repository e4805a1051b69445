#include "base/byte_runs.h"

#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace duskave {

std::size_t runAtOrAboveSpace(const char* bytes, std::size_t size) {
  std::size_t n = 0;
#if defined(__SSE2__)
  if (size >= 16) {
    // A byte lies at or above 0x20 when adding 0x60 to it, saturating at 0xFF, sets its top bit:
    // one step per sixteen bytes, and their top bits are the mask of the bytes at or above.
    const __m128i toTopBit = _mm_set1_epi8(0x60);
    auto belowMask = [&](std::size_t at) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
      return ~static_cast<unsigned>(_mm_movemask_epi8(_mm_adds_epu8(v, toTopBit))) & 0xFFFF;
    };
    // Thirty-two at a time, then sixteen, then the last sixteen, of which the first were
    // looked at already.
    for (; size - n >= 32; n += 32) {
      if (const unsigned mask = belowMask(n) | belowMask(n + 16) << 16)
        return n + static_cast<std::size_t>(std::countr_zero(mask));
    }
    if (size - n >= 16) {
      if (const unsigned mask = belowMask(n))
        return n + static_cast<std::size_t>(std::countr_zero(mask));
      n += 16;
    }
    if (n == size) return size;
    const unsigned mask = belowMask(size - 16) >> (16 - (size - n));
    return mask == 0 ? size : n + static_cast<std::size_t>(std::countr_zero(mask));
  }
#endif
  // The rest one at a time, and every byte where there is no SSE2.
  while (n < size && static_cast<unsigned char>(bytes[n]) >= 0x20) ++n;
  return n;
}

}  // namespace duskave
