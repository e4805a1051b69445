// The tick source on Linux: one thread that runs the tick step at absolute deadlines on the
// monotonic clock, kTimerCountsPerTick / kTimerClock seconds apart from the start, so that
// the rate does not drift over a run. A tick that comes late is run at once, and the next
// keeps its own deadline. Between startTicks and stopTicks the thread runs; otherwise it
// sleeps. The thread is made at the first startTicks, inside the run's steps, so that a
// process that cannot have one more thread (a thread or memory limit) gets the report of the
// call in progress: that startTicks throws std::system_error (or std::bad_alloc), and the next
// one tries again.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "console/tick_source.h"

namespace duskave {

class TickThread : public TickSource {
 public:
  TickThread();
  ~TickThread() override;
  TickThread(const TickThread&) = delete;
  TickThread& operator=(const TickThread&) = delete;

  void setTickStep(std::function<void()> step) override;
  void startTicks() override;
  void stopTicks() override;

  // The ticks run since the last startTicks.
  std::uint64_t ticksRun() const;

 private:
  void run();
  void startWorker();

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::function<void()> step_;
  bool started_ = false;
  bool quit_ = false;
  bool inStep_ = false;
  std::uint64_t epoch_ = 0;  // counts the starts, so that a stale deadline is never kept
  std::chrono::steady_clock::time_point origin_;
  std::uint64_t ticksRun_ = 0;
  std::thread worker_;
};

// The moment the tick step running on the calling thread was due, or none when the thread is
// not running a tick step. A tick that the thread runs late still stands for its own moment:
// the tone generator places what the step does at that moment, not at when it ran.
std::optional<std::chrono::steady_clock::time_point> tickStepDue();

// The tick source for the run.
std::unique_ptr<TickSource> makeHostTickSource();

}  // namespace duskave
