// A deadline timer for unit tests that the test runs by hand.
#pragma once

#include <functional>
#include <optional>
#include <utility>

#include "ports/deadline_timer.h"

namespace duskave::testing {

class ManualTimer : public DeadlineTimer {
 public:
  void setStep(std::function<void()> newStep) override { step = std::move(newStep); }
  void runAt(Clock::time_point deadline) override {
    ++sets;
    if (!due || deadline < *due) due = deadline;
  }
  // Runs the step as the timer's thread does once the deadline has passed.
  void fire() {
    due.reset();
    if (step) step();
  }

  std::function<void()> step;
  std::optional<Clock::time_point> due;  // the deadline set and not run yet
  int sets = 0;
};

}  // namespace duskave::testing
