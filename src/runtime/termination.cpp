#include "runtime/termination.h"

#include <atomic>

namespace duskave {

namespace {
std::atomic<int> gPendingSignal{0};
}

void requestTermination(int signal) {
  int none = 0;
  gPendingSignal.compare_exchange_strong(none, signal);
}

int pendingTermination() { return gPendingSignal.load(std::memory_order_relaxed); }

void pollTermination() {
  if (int signal = pendingTermination()) throw TerminationRequest{signal};
}

}  // namespace duskave
