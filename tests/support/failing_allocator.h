// The test programs' global operator new (operator_new.cpp), made to fail on purpose: for
// kOutOfMemory and kOutOfStringSpace. Unarmed it is plain malloc and free.
//
// Two ways to arm it: the next allocation of at least a given size fails (once), on any
// thread; or, while the calling thread counts its allocations, the allocation with a given
// number on that thread fails (once), so that a whole run can be failed at each of its
// allocations in turn without other threads moving the count.
#pragma once

#include <cstddef>

#include "base/call_site.h"

namespace duskave::testing {

// The next allocation of at least this many bytes throws std::bad_alloc; 0 disarms.
void failAllocationOfAtLeast(std::size_t bytes);

// Starts counting the calling thread's allocations from 0. With failAt set, allocation number
// *failAt (0-based) throws std::bad_alloc.
void startCountingAllocations(std::ptrdiff_t failAt = -1);
// Stops counting; returns how many allocations the thread made since the start.
std::size_t stopCountingAllocations();
// Whether the counted allocation failed, and the call site that was in progress then.
bool countedAllocationFailed();
CallSite siteOfFailedAllocation();

// Asked by the operator new at every allocation: whether this one fails. Allocates nothing.
bool allocationFails(std::size_t size) noexcept;

// While it lives, the calling thread's allocations are neither counted nor failed: for a test
// double's own bookkeeping, which is no allocation of the program's.
class UncountedAllocations {
 public:
  UncountedAllocations();
  ~UncountedAllocations();
  UncountedAllocations(const UncountedAllocations&) = delete;
  UncountedAllocations& operator=(const UncountedAllocations&) = delete;

 private:
  bool counting_;
};

}  // namespace duskave::testing
