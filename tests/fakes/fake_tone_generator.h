// Tone generators for tests: one that records every call with the tick it came at, as its
// clock tells it (inside a tick step, the fake tick source's clock tells the step's own tick,
// which the moment passed with a change stands for), and a silent one for whole runs.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "ports/tone_generator.h"

namespace duskave::testing {

class RecordingToneGenerator : public ToneGenerator {
 public:
  enum class Call : std::uint8_t { kOn, kDivisor, kOff };
  struct Event {
    Call call;
    std::uint16_t divisor;
    std::uint64_t tick;
  };

  // clock gives the tick number to stamp each call with.
  explicit RecordingToneGenerator(std::function<std::uint64_t()> clock)
      : clock_(std::move(clock)) {}

  void speakerOn() override { record(Call::kOn, 0); }
  void setDivisor(std::uint16_t divisor, ToneMoment) override { record(Call::kDivisor, divisor); }
  void speakerOff(ToneMoment) override { record(Call::kOff, 0); }

  std::vector<Event> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

  // Each setDivisor with the ticks until the next change or the speaker going off; the last
  // sounds until the last speakerOff.
  struct Sounded {
    std::uint16_t divisor;
    std::uint64_t ticks;
  };
  std::vector<Sounded> sounded() const;

 private:
  void record(Call call, std::uint16_t divisor) {
    const std::uint64_t tick = clock_();
    std::lock_guard lock(mutex_);
    events_.push_back({call, divisor, tick});
  }

  std::function<std::uint64_t()> clock_;
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

class SilentToneGenerator : public ToneGenerator {
 public:
  void speakerOn() override {}
  void setDivisor(std::uint16_t, ToneMoment) override {}
  void speakerOff(ToneMoment) override {}
};

}  // namespace duskave::testing
