// The signals of a run. The break keys' signals (SIGINT, SIGQUIT) and SIGPIPE are ignored for
// the whole run. SIGTERM and SIGHUP are taken by a watcher thread, which records a termination
// request for the run to take up at its next safe point and wakes whatever the run waits for.
#pragma once

#include <signal.h>

#include <functional>
#include <thread>

namespace duskave {

class RunSignals {
 public:
  RunSignals() = default;
  ~RunSignals();
  RunSignals(const RunSignals&) = delete;
  RunSignals& operator=(const RunSignals&) = delete;

  // Must run before any other thread starts, so that every thread keeps SIGTERM and SIGHUP
  // blocked and only the watcher receives them. onTermination runs on the watcher thread.
  void start(std::function<void()> onTermination);
  // Readable once a termination signal has come; for waits on the keyboard.
  int wakeDescriptor() const { return wakePipe_[0]; }
  // Ends the watcher. The ignored signals stay ignored until the process has ended: a break
  // key pressed in the run's last moments, after the terminal was given back, must not change
  // how the process ends.
  void stop();
  // Ends the process by the signal, with its default action, so the status tells it.
  [[noreturn]] static void endBySignal(int signal);

 private:
  bool started_ = false;
  std::thread watcher_;
  int wakePipe_[2] = {-1, -1};
};

}  // namespace duskave
