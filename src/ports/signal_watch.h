// The watch over the signals that end a run from outside (the host's signal watcher), as the
// run starts it. What a signal does once the watch runs goes through base/termination.h.
#pragma once

#include "base/run_time_error.h"

namespace duskave {

// The run's watch over the signals that end it from outside. It is started first, before
// anything else of the run: a watch that cannot be had (no handle, no thread) ends the run
// with the report of its error before anything is opened or drawn.
class SignalWatch {
 public:
  virtual ~SignalWatch() = default;
  // kNoError once the watch runs; otherwise the run-time error of the failure (kOutOfMemory for
  // a thread or memory, kTooManyFiles for a handle). A second start gives the result of the
  // first.
  virtual ErrorCode start() = 0;
};

}  // namespace duskave
