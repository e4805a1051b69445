// The signals of a run.
//
// Ignored for the whole run: the break keys' signals (SIGINT, SIGQUIT), SIGPIPE (a write to a
// pipe whose reader has gone fails instead) and SIGXFSZ (a write past the file-size limit
// fails with EFBIG, which the channels report as "Disk full").
//
// Taken by a watcher thread, through a signalfd, and blocked in every other thread:
// - the signals that end a process by default and are no crash: SIGTERM, SIGHUP, SIGUSR1,
//   SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO (SIGPOLL), SIGPWR, SIGSTKFLT and the
//   real-time signals. Each records a termination request (the last one names the signal),
//   which the run takes up at its next safe point or inside the host call it waits in; the run
//   then ends as at a normal end and the process by that signal. When the run has not reached
//   its end kGraceTime after the first signal (or has not finished it kEndTime after it) the
//   watcher gives the terminal back itself and ends the process by the signal: the last
//   resort, for a host call that nothing can cut short.
// - job control: SIGTSTP and SIGTTOU from outside give the terminal back and stop the process
//   (SIGSTOP); SIGCONT sets the run's terminal settings and modes again and has the screen
//   drawn whole (or, continued in the background, leaves the terminal to the shell). Since
//   SIGTTOU is blocked, the run's own terminal writes and its final restore never stop it in
//   the background. SIGTTIN keeps its default: a read of the terminal in the background stops
//   the process until it is in the foreground again.
// - a window resize (SIGWINCH): the screen is drawn whole at once.
//
// The watcher's own wake-up (to end it) is a private eventfd, never a signal that others can
// send. The wake handle that the host calls wait on is another eventfd, written once at the
// first request and readable from then on.
#pragma once

#include <signal.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include "ports/signal_watch.h"

namespace duskave {

class RunSignals : public SignalWatch {
 public:
  static constexpr auto kGraceTime = std::chrono::milliseconds(500);
  static constexpr auto kEndTime = std::chrono::milliseconds(700);

  // Sets the ignored signals and blocks the handled ones in the calling thread. Must run
  // before any other thread starts, so that every thread keeps them blocked and only the
  // watcher receives them. Cannot fail.
  RunSignals();
  ~RunSignals() override;
  RunSignals(const RunSignals&) = delete;
  RunSignals& operator=(const RunSignals&) = delete;

  // Makes the handles (signalfd, wake handle, the watcher's own stop handle) and the watcher
  // thread; kNoError, or kTooManyFiles / kOutOfMemory. Nothing is left half made.
  ErrorCode start() override;
  // Ends the watcher. The ignored and blocked signals stay so until the process has ended: a
  // signal in the run's last moments, after the terminal was given back, must not change how
  // the process ends (endingSignal tells whether one came).
  void stop();
  // A signal that ends the process and came after stop(), still pending; 0 when none.
  static int pendingEndingSignal();
  // Ends the process by the signal, with its default action, so the status tells it.
  [[noreturn]] static void endBySignal(int signal);

 private:
  void watch();

  bool tried_ = false;
  ErrorCode result_ = kNoError;
  std::thread watcher_;
  int signalHandle_ = -1;
  int wakeHandle_ = -1;
  int stopHandle_ = -1;
};

// The default stack of the threads started after it (the watcher, the tick thread, the sound
// thread): small, so that a tight address-space limit still leaves room for them.
void limitThreadStacks();

}  // namespace duskave
