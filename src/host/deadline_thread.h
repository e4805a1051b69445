// The deadline timer on Linux: one thread that sleeps on a condition variable, without any
// periodic wake-up, until a deadline is set, then until that deadline on the monotonic clock,
// and runs the step. The thread is made with the timer, so that a process that cannot have one
// more thread learns it while the run is set up (std::system_error).
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "ports/deadline_timer.h"

namespace duskave {

class DeadlineThread : public DeadlineTimer {
 public:
  DeadlineThread();
  // Ends the thread; a deadline not reached yet is dropped.
  ~DeadlineThread() override;
  DeadlineThread(const DeadlineThread&) = delete;
  DeadlineThread& operator=(const DeadlineThread&) = delete;

  void setStep(std::function<void()> step) override;
  void runAt(Clock::time_point deadline) override;

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;      // the thread's: a deadline, or the end
  std::condition_variable stepDone_;  // setStep's: the step in progress has ended
  std::function<void()> step_;
  std::optional<Clock::time_point> deadline_;
  bool inStep_ = false;
  bool quit_ = false;
  std::thread thread_;
};

}  // namespace duskave
