// The test programs' global operator new and delete: plain malloc and free, made to fail on
// purpose when the allocation counter (failing_allocator.h) is armed. Linked into the test
// programs only, not into the test support library, so that the fuzz targets and the
// benchmarks keep the C++ library's own.
#include <cstdlib>
#include <new>

#include "support/failing_allocator.h"

// The replacements are plain malloc and free; GCC takes their pairing for a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  if (duskave::testing::allocationFails(size)) throw std::bad_alloc();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop
