// A sound worker for unit tests: no thread of its own and a clock that stands still until the
// test moves it. The test runs the step on its own thread, at the present it sets, and end()
// runs the last step there too, so that a test sees every device call of a run in order.
#pragma once

#include <chrono>
#include <optional>
#include <utility>

#include "ports/sound_worker.h"

namespace duskave::testing {

class FakeSoundWorker : public SoundWorker {
 public:
  explicit FakeSoundWorker(Clock::time_point now = Clock::time_point{} + std::chrono::hours(1))
      : now_(now) {}

  Clock::time_point now() const override { return now_; }
  bool start(Step step) override {
    if (refuseStart_) return false;
    step_ = std::move(step);
    return true;
  }
  void wake() override { ++wakes_; }
  void end() override {
    if (!step_ || ended_) return;
    ended_ = true;
    step_({now_, false, true});
  }

  // Moves the clock on.
  void advance(Clock::duration by) { now_ += by; }
  // Runs the step once at the present, as the worker's thread would; the moment it named.
  std::optional<Clock::time_point> run(bool lateBefore = false) {
    return step_({now_, lateBefore, false});
  }
  // Runs the step at every moment it names up to `until`, moving the clock there; stops at
  // the first run that names none.
  void runUntil(Clock::time_point until) {
    std::optional<Clock::time_point> next = now_;
    while (next && *next <= until) {
      now_ = std::max(now_, *next);
      next = run();
    }
    now_ = until;
  }

  // start() says no thread can be had.
  void refuseStart() { refuseStart_ = true; }
  bool started() const { return static_cast<bool>(step_); }
  int wakes() const { return wakes_; }

 private:
  Clock::time_point now_;
  Step step_;
  bool refuseStart_ = false;
  bool ended_ = false;
  int wakes_ = 0;
};

}  // namespace duskave::testing
