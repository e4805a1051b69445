// A tick source for unit tests: its own thread counts the ticks, a set pace apart (the pace
// keeps the engine from draining the queue before the playing thread has woken to refill it,
// as real ticks do), and runs the tick step at the ticks the step asks for, as the host's tick
// thread does; but it counts only up to a tick the test holds it at, so that a test can stop
// the engine's clock at an exact tick and look at what the player does there.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "base/call_site.h"
#include "ports/tick_source.h"

namespace duskave::testing {

class FakeTickSource : public TickSource {
 public:
  static constexpr std::uint64_t kNoHold = std::numeric_limits<std::uint64_t>::max();

  // A pace of 0 (whole runs): ticks as fast as the engine takes them, counted only up to the
  // step that waits for them.
  explicit FakeTickSource(std::chrono::microseconds pace = std::chrono::microseconds(50));
  ~FakeTickSource() override;

  void setTickStep(TickStep step) override;
  void startTicks() override;
  void stopTicks() override;
  void stepNow() override;

  // The next start in the call site throws std::system_error, as the host's tick thread does
  // when no thread can be made for it (under a thread or memory limit); later ones go through.
  void failStartIn(CallSite site);

  // Ticks are counted only while fewer than this many have passed in all; kNoHold lets them
  // run freely.
  void holdAt(std::uint64_t tick);
  // Waits until this many ticks have passed in all and the step has run for every one of them
  // that it asked for; false after five seconds.
  bool waitForTick(std::uint64_t tick);
  // Waits until startTicks has been called this many times in all; false after five seconds.
  bool waitForStarts(int starts);

  // The ticks passed since construction; inside the tick step, the tick it runs for.
  std::uint64_t ticks() const;
  int starts() const;
  // The call site in progress at every call of startTicks, in order, the refused ones too.
  std::vector<CallSite> startSites() const;
  bool started() const;
  // How often the step has run in all.
  std::uint64_t steps() const;

 private:
  void run();
  bool stepDue() const;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  TickStep step_;
  std::uint64_t ticks_ = 0;
  std::uint64_t lastStep_ = 0;        // the tick the step last ran for
  std::uint64_t nextStep_ = kNoHold;  // the tick it asked for; kNoHold for none
  std::uint64_t stepTick_ = 0;        // the tick of the step in progress
  std::uint64_t steps_ = 0;
  std::uint64_t hold_ = kNoHold;
  int starts_ = 0;
  std::vector<CallSite> startSites_;
  std::optional<CallSite> failStartIn_;
  bool started_ = false;
  bool inStep_ = false;
  bool stepNow_ = false;
  bool quit_ = false;
  std::chrono::microseconds pace_;
  std::thread worker_;
};

}  // namespace duskave::testing
