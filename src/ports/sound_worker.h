// The thread that feeds the sound device, and the clock the sound keeps time by.
//
// The tone generator hands the worker one step, which the worker runs on a thread of its own:
// at once when started, then whenever woken and when the moment the step last named has come.
// A step may wait in the device for as long as the device takes (an open that never completes,
// a write to a reader that never reads): nothing waits for the thread but end(), and end()
// only for a short bound, so a device can never hang the run.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

namespace duskave {

class SoundWorker {
 public:
  using Clock = std::chrono::steady_clock;

  // What one run of the step is told.
  struct StepRun {
    Clock::time_point now;  // the present, read just before the step runs
    // The step before took longer than the bound a device call is given (kCallBound of the
    // host's worker): the device is to be given up.
    bool lateBefore;
    // The last run, after end(): the step finishes its work and lets go of the device.
    bool last;
  };
  // Does the step's work and names the moment it is to run again; none: when woken (or at the
  // end). A moment already passed runs it again at once.
  using Step = std::function<std::optional<Clock::time_point>(const StepRun&)>;

  virtual ~SoundWorker() = default;

  // The present on the clock the steps are told.
  virtual Clock::time_point now() const = 0;
  // Starts the thread with its step; false when no thread (or memory) can be had for it, and
  // the step never runs. Once.
  virtual bool start(Step step) = 0;
  // Has the step run again as soon as the step in progress (if any) is done. Never waits and
  // allocates nothing; callable from any thread but the worker's own.
  virtual void wake() = 0;
  // Runs the step a last time, after the step in progress, and ends the thread. Returns once
  // it has ended, but waits for no step longer than a short bound (and not at all once the run
  // is ended from outside): a thread still in its step then is left behind with what the step
  // holds, and goes on to its last run should its step ever return. Not to be called from the
  // step.
  virtual void end() = 0;
};

}  // namespace duskave
