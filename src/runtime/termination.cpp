/*
 * Holds a termination request in an atomic until the run polls for it. Zero means none pending,
 * and the throw does not clear the signal, so a later poll throws again.
 */
#include "runtime/termination.h"

#include <atomic>

namespace duskave {

namespace {
std::atomic<int> gPendingSignal{0};
// Stays -1 until a handle is set.
std::atomic<int> gWakeHandle{-1};
std::atomic<bool> gEnding{false};
}  // namespace

void requestTermination(int signal) { gPendingSignal.store(signal); }

int pendingTermination() { return gPendingSignal.load(std::memory_order_relaxed); }

void pollTermination() {
  if (int signal = pendingTermination()) throw TerminationRequest{signal};
}

void setTerminationWakeHandle(int handle) { gWakeHandle.store(handle); }
int terminationWakeHandle() { return gWakeHandle.load(std::memory_order_relaxed); }

void noteRunEnding() { gEnding.store(true); }
bool runEnding() { return gEnding.load(); }

}  // namespace duskave
