// The tick clock that drives the playback engine: kTimerClock / kTimerCountsPerTick ticks a
// second (about 582.6) while started, counted from the start. The source does not run the step
// at every tick: each run of the step names the tick at which it must run next, and the source
// sleeps until then, so that a clock whose engine has nothing to do for hundreds of ticks does
// not wake for them.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "ports/tone_generator.h"

namespace duskave {

// Counts of the tone generator's timer (kTimerClock) per tick.
inline constexpr std::uint32_t kTimerCountsPerTick = 2048;

// What one run of the tick step stands for.
struct TicksPassed {
  // The ticks passed since the step last ran (since the start, at the first run): as many as
  // it asked for, or 0 at a run early (stepNow) before the tick it asked for has come.
  std::uint32_t count;
  // The moment the last of them was due on the tick clock (at a run early, the moment of the
  // step's last run), however late the step runs: what the step changes stands for that
  // moment.
  std::chrono::steady_clock::time_point due;
};

// Runs the engine over the ticks passed and answers how many ticks after this one it must run
// again; 0 when not before stepNow (or a new start).
using TickStep = std::function<std::uint32_t(const TicksPassed&)>;

class TickSource {
 public:
  virtual ~TickSource() = default;
  // Set before the first startTicks, cleared with {}.
  virtual void setTickStep(TickStep step) = 0;
  // Starts the ticks; the step runs first one tick later. Starting a started source changes
  // nothing.
  virtual void startTicks() = 0;
  // Ends the ticks. May be called from inside the tick step. Called from any other thread it
  // returns once no tick step is in progress, so that none runs after it.
  virtual void stopTicks() = 0;
  // Has the step run again as soon as it can, early unless the tick it asked for has come, so
  // that it names its next tick anew: for a change made outside the step that brings that
  // tick nearer. Returns at once, and may be called with the engine's own lock held. Does
  // nothing while the ticks are stopped.
  virtual void stepNow() = 0;
};

}  // namespace duskave
