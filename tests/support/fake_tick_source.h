// A tick source for unit tests: its own thread runs the tick step, a set pace apart (the pace
// keeps the engine from draining the queue before the playing thread has woken to refill it,
// as real ticks do), but only up to a tick count the test holds it at, so that a test can stop
// the engine's clock at an exact tick and look at what the player does there.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>

#include "console/tick_source.h"

namespace duskave::testing {

class FakeTickSource : public TickSource {
 public:
  static constexpr std::uint64_t kNoHold = std::numeric_limits<std::uint64_t>::max();

  explicit FakeTickSource(std::chrono::microseconds pace = std::chrono::microseconds(50));
  ~FakeTickSource() override;

  void setTickStep(std::function<void()> step) override;
  void startTicks() override;
  void stopTicks() override;

  // Ticks run only while fewer than this many have run in all; kNoHold lets them run freely.
  void holdAt(std::uint64_t tick);
  // Waits until this many ticks have run in all; false after five seconds.
  bool waitForTick(std::uint64_t tick);
  // Waits until startTicks has been called this many times in all; false after five seconds.
  bool waitForStarts(int starts);

  // The ticks run since construction; inside the tick step, the number of the tick running.
  std::uint64_t ticks() const;
  int starts() const;
  bool started() const;

 private:
  void run();

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::function<void()> step_;
  std::uint64_t ticks_ = 0;
  std::uint64_t hold_ = kNoHold;
  int starts_ = 0;
  bool started_ = false;
  bool inStep_ = false;
  bool quit_ = false;
  std::chrono::microseconds pace_;
  std::thread worker_;
};

}  // namespace duskave::testing
