// A sound device for tests: opens with the format it is given (or not at all), records every
// call, keeps what it takes, and does at every write what the test sets: take everything, take
// nothing, or fail; and, taking everything, may report more frames than it was offered.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "ports/sound_device.h"

namespace duskave::testing {

class FakeSoundDevice : public SoundDevice {
 public:
  enum class Call : std::uint8_t { kOpen, kPrepare, kWrite, kDrop, kClose };
  // One write: the frames offered and when.
  struct Offer {
    std::size_t frames;
    std::chrono::steady_clock::time_point at;
  };

  explicit FakeSoundDevice(std::optional<SoundFormat> format) : format_(format) {}

  // What every write does from now on: kTaken takes all it is offered.
  void setWrites(SoundWrite outcome) {
    std::lock_guard lock(mutex_);
    writes_ = outcome;
  }
  // Every write that takes its frames reports `extra` frames more than it was offered.
  void setOverreport(std::size_t extra) {
    std::lock_guard lock(mutex_);
    overreport_ = extra;
  }

  std::optional<SoundFormat> open() override {
    record(Call::kOpen);
    return format_;
  }
  bool prepare() override {
    record(Call::kPrepare);
    return true;
  }
  SoundWriteResult write(const std::int16_t* samples, std::size_t frames) override {
    std::lock_guard lock(mutex_);
    calls_.push_back(Call::kWrite);
    offers_.push_back({frames, std::chrono::steady_clock::now()});
    if (writes_ != SoundWrite::kTaken) return {writes_, 0};
    taken_.insert(taken_.end(), samples, samples + frames * format_->channels);
    return {SoundWrite::kTaken, frames + overreport_};
  }
  void drop() override { record(Call::kDrop); }
  void close() override { record(Call::kClose); }

  std::vector<Call> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::vector<Offer> offers() const {
    std::lock_guard lock(mutex_);
    return offers_;
  }
  // The samples taken, interleaved as written.
  std::vector<std::int16_t> taken() const {
    std::lock_guard lock(mutex_);
    return taken_;
  }

 private:
  void record(Call call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(call);
  }

  const std::optional<SoundFormat> format_;
  mutable std::mutex mutex_;
  SoundWrite writes_ = SoundWrite::kTaken;
  std::size_t overreport_ = 0;
  std::vector<Call> calls_;
  std::vector<Offer> offers_;
  std::vector<std::int16_t> taken_;
};

}  // namespace duskave::testing
