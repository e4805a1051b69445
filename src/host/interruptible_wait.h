// Waiting for a descriptor in a way that a termination request cuts short: the host calls that
// can block (reads and writes of pipes, FIFOs, devices and terminals) first wait here, in poll,
// on the descriptor and on the run's wake handle together.
#pragma once

#include <cstddef>

namespace duskave {

enum class WaitResult {
  kReady,        // the descriptor is ready, or has an error or a hang-up the call will report
  kInterrupted,  // a termination was requested while the descriptor was not ready
  kTimedOut,
};

// Waits until the descriptor is ready for `events` (POLLIN or POLLOUT). A ready descriptor
// wins over a request, so that what can still be done without waiting is done. A timeout
// below 0 waits without end; so does the wait while no wake handle is set (unit tests).
WaitResult waitUntilReady(int descriptor, short events, int timeoutMilliseconds = -1) noexcept;

// Whether the descriptor is an ordinary file, whose reads and writes never wait for another
// process: those are made without a poll.
bool isRegularFile(int descriptor) noexcept;

// The largest piece written at once to a descriptor that is no ordinary file: a pipe that has
// room for one more piece takes it whole, so that a write after a poll does not block.
constexpr std::size_t kWaitingWritePiece = 4096;

}  // namespace duskave
