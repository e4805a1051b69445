// A signal watch for whole runs in tests: it starts at once, or fails with the error of a
// handle or a thread that could not be had, as the test says.
#pragma once

#include "ports/signal_watch.h"

namespace duskave::testing {

class FakeSignalWatch : public SignalWatch {
 public:
  explicit FakeSignalWatch(ErrorCode failure = kNoError) : failure_(failure) {}
  ErrorCode start() override {
    ++starts;
    return failure_;
  }
  int starts = 0;

 private:
  ErrorCode failure_;
};

}  // namespace duskave::testing
