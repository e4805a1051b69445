// A run ended from outside (SIGTERM, SIGHUP): the host records the request, and the run takes
// it up at the next safe point, where nothing is half written. The end of the run then writes
// out and closes the channels and gives the terminal back as after a normal end, and the
// process ends by the same signal.
#pragma once

namespace duskave {

// Thrown at a safe point once a termination was requested; caught by the run's outer guard.
struct TerminationRequest {
  int signal;
};

// Records a request (callable from any thread).
void requestTermination(int signal);

// The signal of a pending request, or 0.
int pendingTermination();

// Throws TerminationRequest when a request is pending.
void pollTermination();

}  // namespace duskave
