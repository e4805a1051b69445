// A run ended from outside (SIGTERM, SIGHUP and the other signals that end a process): the
// host records the request, and the run takes it up at the next safe point, where nothing is
// half written, or inside a host call that waits (an open, a read or a write of a pipe, a
// device or a terminal), which the request cuts short. The end of the run then writes out and
// closes the channels and gives the terminal back as after a normal end, and the process ends
// by the same signal.
#pragma once

#include <functional>

namespace duskave {

// Thrown at a safe point once a termination was requested; caught by the run's outer guard.
struct TerminationRequest {
  int signal;
};

// Records a request, from any thread (the signal watcher's), then makes the TerminationWake
// call. When several come, the last one names the signal the process ends by: a supervisor
// that sends SIGTERM after something else sent SIGUSR1 sees the end it asked for.
void requestTermination(int signal);

// The signal of the pending request (the last one recorded), or 0.
int pendingTermination();

// Throws TerminationRequest when a request is pending.
void pollTermination();

// The handle that becomes readable once a request is recorded and stays readable: every host
// call that waits for a descriptor waits for this one too. -1: none (as in unit tests).
void setTerminationWakeHandle(int handle);
int terminationWakeHandle();

// While it lives, every request makes its call (on the thread that records the request, after
// recording it), and so does a request already pending when it is made: for the waits of the
// run that no handle can cut short (the tune player's, which wait for the ticks). The last one
// made is the one called; its end gives the call back to the one before, and returns once no
// call of its own is in progress.
class TerminationWake {
 public:
  explicit TerminationWake(std::function<void()> call);
  ~TerminationWake();
  TerminationWake(const TerminationWake&) = delete;
  TerminationWake& operator=(const TerminationWake&) = delete;

 private:
  friend void requestTermination(int signal);
  std::function<void()> call_;
  TerminationWake* before_;
};

// Set once the run has taken up the request and carries out its end, so that the watcher
// gives that end its time before it ends the process itself.
void noteRunEnding();
bool runEnding();

}  // namespace duskave
