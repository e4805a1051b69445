#include "base/byte_runs.h"

#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace duskave {

std::size_t runAtOrAboveSpace(const char* bytes, std::size_t size) {
  std::size_t n = 0;
#if defined(__SSE2__)
  // Sixteen at a time: a byte is below 0x20 when its unsigned minimum with 0x1F is itself.
  const __m128i below20 = _mm_set1_epi8(0x1F);
  auto belowMask = [&](std::size_t at) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, below20), v)));
  };
  for (; size - n >= 16; n += 16) {
    if (const unsigned mask = belowMask(n))
      return n + static_cast<std::size_t>(std::countr_zero(mask));
  }
  if (n < size && size >= 16) {
    // A rest shorter than sixteen: the last sixteen, of which the first were looked at.
    const std::size_t last = size - 16;
    const unsigned mask = belowMask(last) >> (n - last);
    return mask == 0 ? size : n + static_cast<std::size_t>(std::countr_zero(mask));
  }
#endif
  // The rest one at a time, and every byte where there is no SSE2.
  while (n < size && static_cast<unsigned char>(bytes[n]) >= 0x20) ++n;
  return n;
}

}  // namespace duskave
