/*
 * Decides for each allocation whether it is to fail, by two independent triggers. The per-thread
 * trigger compares a running number with a chosen one and notes the call site, and the shared one
 * looks at the size. Each disarms itself or passes its number after one failure.
 */
#include "support/failing_allocator.h"

#include <atomic>

namespace {

std::atomic<std::size_t> gFailAtLeast{0};

// The counting thread's state; plain values, so that reaching them allocates nothing.
thread_local bool tCounting = false;
thread_local std::size_t tCount = 0;
thread_local std::ptrdiff_t tFailAt = -1;
thread_local bool tFailed = false;
thread_local duskave::CallSite tFailedSite = duskave::CallSite{};

}  // namespace

namespace duskave::testing {

bool allocationFails(std::size_t size) noexcept {
  if (tCounting) {
    // Numbers start at 0 and the failing allocation is counted too: with failAt 2 the third one
    // fails.
    const std::size_t number = tCount++;
    if (tFailAt >= 0 && number == static_cast<std::size_t>(tFailAt)) {
      tFailed = true;
      tFailedSite = duskave::currentCallSite();
      return true;
    }
  }
  std::size_t atLeast = gFailAtLeast.load(std::memory_order_relaxed);
  // The exchange to 0 lets just one of several competing threads fail.
  return atLeast != 0 && size >= atLeast && gFailAtLeast.compare_exchange_strong(atLeast, 0);
}

void failAllocationOfAtLeast(std::size_t bytes) { gFailAtLeast.store(bytes); }

void startCountingAllocations(std::ptrdiff_t failAt) {
  tCount = 0;
  tFailAt = failAt;
  tFailed = false;
  tFailedSite = CallSite{};
  tCounting = true;
}

std::size_t stopCountingAllocations() {
  tCounting = false;
  tFailAt = -1;
  return tCount;
}

bool countedAllocationFailed() { return tFailed; }

// The previous state is kept and restored, so guards can be nested.
UncountedAllocations::UncountedAllocations() : counting_(tCounting) { tCounting = false; }
UncountedAllocations::~UncountedAllocations() { tCounting = counting_; }
CallSite siteOfFailedAllocation() { return tFailedSite; }

}  // namespace duskave::testing
