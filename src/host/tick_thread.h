// The tick source on Linux: one thread that sleeps on the monotonic clock until the deadline
// of the tick its step asked for, kTimerCountsPerTick / kTimerClock seconds a tick from the
// start, so that the rate does not drift over a run, and runs the step there for all the ticks
// passed since its last run. A step that comes late runs at once, and keeps its own due time
// and the next its own deadline. Between the steps, and while the ticks are stopped, the
// thread sleeps. The thread is made at the first startTicks, inside the run's steps, so that a
// process that cannot have one more thread (a thread or memory limit) gets the report of the
// call in progress: that startTicks throws std::system_error (or std::bad_alloc), and the next
// one tries again.
//
// Time the process spends stopped (SIGSTOP, or SIGTSTP and a continue) is not played: while a
// tick is due the thread wakes at least every kWatchInterval, and a wake-up more than
// kStoppedAfter later than it asked for is a process that did not run. The clock then moves on
// by the time it did not run, taken from the middle of the last interval it was seen to run
// in, so that the tune goes on from where it stopped rather than skipping what that time
// would have played. A wake-up less late is caught up as before, so that the rate holds.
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
  static constexpr auto kWatchInterval = std::chrono::milliseconds(50);
  static constexpr auto kStoppedAfter = std::chrono::milliseconds(100);

  TickThread();
  ~TickThread() override;
  TickThread(const TickThread&) = delete;
  TickThread& operator=(const TickThread&) = delete;

  void setTickStep(TickStep step) override;
  void startTicks() override;
  void stopTicks() override;
  void stepNow() override;

 private:
  void run();
  void startWorker();
  // After a wait that was to end at `asked`: moves the origin on by the time the process did
  // not run, when it woke far later than asked.
  void skipTimeNotRun(std::chrono::steady_clock::time_point asked);

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  TickStep step_;
  bool started_ = false;
  bool quit_ = false;
  bool inStep_ = false;
  bool stepNow_ = false;
  std::uint64_t epoch_ = 0;  // counts the starts, so that a stale deadline is never kept
  std::chrono::steady_clock::time_point origin_;
  // When the thread last woke (or the ticks started): the process ran then.
  std::chrono::steady_clock::time_point lastAwake_;
  std::uint64_t ticksRun_ = 0;
  std::uint64_t nextTick_ = 0;  // the tick the step asked for; kUntilWoken for none
  std::thread worker_;
};

// The tick source for the run.
std::unique_ptr<TickSource> makeHostTickSource();

}  // namespace duskave
