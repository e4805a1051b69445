// A signal watch for whole runs in tests: it starts at once, or fails with the error of a
// handle or a thread that could not be had, as the test says.
#pragma once

#include <cstdint>

#include "ports/signal_watch.h"

namespace duskave::testing {

class FakeSignalWatch : public SignalWatch {
 public:
  explicit FakeSignalWatch(std::uint8_t failure = 0) : failure_(failure) {}
  std::uint8_t start() override {
    ++starts;
    return failure_;
  }
  int starts = 0;

 private:
  std::uint8_t failure_;
};

}  // namespace duskave::testing
