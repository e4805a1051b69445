// A timer that runs one step on a thread of its own when a deadline passes. The screen uses it
// to bring the terminal and standard output up to date when the run makes no screen call for
// a while: it sets a deadline when it first holds something not yet shown, and the step shows
// it. Between deadlines the timer sleeps.
#pragma once

#include <chrono>
#include <functional>

namespace duskave {

class DeadlineTimer {
 public:
  using Clock = std::chrono::steady_clock;

  virtual ~DeadlineTimer() = default;

  // The step run at the deadlines; {} clears it. Returns once no step is in progress, so that
  // none runs with the old step after it. Not to be called from the step itself.
  virtual void setStep(std::function<void()> step) = 0;

  // The step runs once when `deadline` has passed (at once when it has already). Of two
  // deadlines set before the step runs, the earlier one counts. Callable from any thread and
  // while the step runs; allocates nothing and never waits for the step.
  virtual void runAt(Clock::time_point deadline) = 0;
};

}  // namespace duskave
