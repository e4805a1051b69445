// The tick source on Linux: one thread that sleeps on the monotonic clock until the deadline
// of the tick its step asked for, kTimerCountsPerTick / kTimerClock seconds a tick from the
// start, so that the rate does not drift over a run, and runs the step there for all the ticks
// passed since its last run. A step that comes late runs at once, and keeps its own due time
// and the next its own deadline. Between the steps, and while the ticks are stopped, the
// thread sleeps. The thread is made at the first startTicks, inside the run's steps, so that a
// process that cannot have one more thread (a thread or memory limit) gets the report of the
// call in progress: that startTicks throws std::system_error (or std::bad_alloc), and the next
// one tries again.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "ports/tick_source.h"

namespace duskave {

class TickThread : public TickSource {
 public:
  TickThread();
  ~TickThread() override;
  TickThread(const TickThread&) = delete;
  TickThread& operator=(const TickThread&) = delete;

  void setTickStep(TickStep step) override;
  void startTicks() override;
  void stopTicks() override;
  void stepNow() override;

  // The tick the step last ran for, counted from the last startTicks.
  std::uint64_t ticksRun() const;

 private:
  void run();
  void startWorker();

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  TickStep step_;
  bool started_ = false;
  bool quit_ = false;
  bool inStep_ = false;
  bool stepNow_ = false;
  std::uint64_t epoch_ = 0;  // counts the starts, so that a stale deadline is never kept
  std::chrono::steady_clock::time_point origin_;
  std::uint64_t ticksRun_ = 0;
  std::uint64_t nextTick_ = 0;  // the tick the step asked for; kUntilWoken for none
  std::thread worker_;
};

// The tick source for the run.
std::unique_ptr<TickSource> makeHostTickSource();

}  // namespace duskave
