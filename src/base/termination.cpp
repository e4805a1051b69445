/*
 * Holds the process-wide state of a requested termination: the last signal, which the run polls,
 * and a stack of wake calls for waits that polling cannot reach.
 */
#include "base/termination.h"

#include <atomic>
#include <mutex>
#include <utility>

namespace duskave {

namespace {
std::atomic<int> gPendingSignal{0};
std::atomic<int> gWakeHandle{-1};
std::atomic<bool> gEnding{false};
// The TerminationWake in force, guarded by gWakeMutex, which a call holds while it runs.
std::mutex gWakeMutex;
TerminationWake* gWake = nullptr;
}  // namespace

void requestTermination(int signal) {
  // Stored before the lock is taken, so a TerminationWake made meanwhile sees the signal itself or
  // is called here, perhaps both.
  gPendingSignal.store(signal);
  std::lock_guard lock(gWakeMutex);
  // Runs under gWakeMutex, so the call must not make or end a TerminationWake.
  if (gWake != nullptr) gWake->call_();
}

TerminationWake::TerminationWake(std::function<void()> call) : call_(std::move(call)) {
  std::lock_guard lock(gWakeMutex);
  before_ = gWake;
  gWake = this;
  if (pendingTermination() != 0) call_();
}

TerminationWake::~TerminationWake() {
  std::lock_guard lock(gWakeMutex);
  // Wakes must end newest first, or gWake could be left pointing at one already gone.
  gWake = before_;
}

int pendingTermination() { return gPendingSignal.load(std::memory_order_relaxed); }

void pollTermination() {
  if (int signal = pendingTermination()) throw TerminationRequest{signal};
}

void setTerminationWakeHandle(int handle) { gWakeHandle.store(handle); }
int terminationWakeHandle() { return gWakeHandle.load(std::memory_order_relaxed); }

void noteRunEnding() { gEnding.store(true); }
bool runEnding() { return gEnding.load(); }

}  // namespace duskave
