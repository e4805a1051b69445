// The periodic tick that drives the playback engine: kTimerClock / kTimerCountsPerTick times a
// second (about 582.6) while started.
#pragma once

#include <functional>

namespace duskave {

class TickSource {
 public:
  virtual ~TickSource() = default;
  // The step to run at every tick; set before the first startTicks, cleared with {}.
  virtual void setTickStep(std::function<void()> step) = 0;
  // Starts the ticks; the first comes one tick period later. Starting a started source
  // changes nothing.
  virtual void startTicks() = 0;
  // Ends the ticks. May be called from inside the tick step. Called from any other thread it
  // returns once no tick step is in progress, so that none runs after it.
  virtual void stopTicks() = 0;
};

}  // namespace duskave
