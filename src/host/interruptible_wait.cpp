/*
 * Polls a descriptor together with the run's wake handle and sorts the outcome into a WaitResult;
 * a separate fstat check picks out ordinary files.
 */
#include "host/interruptible_wait.h"

#include <poll.h>
#include <sys/stat.h>

#include <cerrno>

#include "base/termination.h"

namespace duskave {

WaitResult waitUntilReady(int descriptor, short events, int timeoutMilliseconds) noexcept {
  for (;;) {
    const int wake = terminationWakeHandle();
    pollfd watch[2] = {{descriptor, events, 0}, {wake, POLLIN, 0}};
    const int ready = ::poll(watch, wake >= 0 ? 2 : 1, timeoutMilliseconds);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return WaitResult::kReady;  // the call that follows reports what is wrong
    }
    if (ready == 0) return WaitResult::kTimedOut;
    if (watch[0].revents != 0) return WaitResult::kReady;
    // poll counted at least one entry and the descriptor's is empty, so it was the wake handle
    // that fired.
    return WaitResult::kInterrupted;
  }
}

bool isRegularFile(int descriptor) noexcept {
  struct stat info;
  return ::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace duskave
