#include "console/device_tone_generator.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <span>

namespace duskave {

namespace {

// Silence written ahead at every start, so that a late wake-up of the owner thread does not
// starve the device: three periods, but no more than 20 ms unless a period is longer.
constexpr unsigned kCushionPeriods = 3;
constexpr unsigned kCushionLimitPerSecond = 50;
// A device that stopped taking samples would make the sound lag ever further: at most 100 ms
// of samples wait for it.
constexpr unsigned kWaitingPerSecond = 10;
// The recoveries from an underrun in one delivery; the rest waits for the next period.
constexpr int kRecoveriesAtOnce = 3;

// Hands the device what the timeline renders: each sample on every channel, with a cushion of
// silence in front of every stream and after every recovery. Once the device has failed it
// takes nothing more.
class DeviceFeed : public ToneSink {
 public:
  DeviceFeed(SoundDevice& device, const SoundFormat& format)
      : device_(device),
        channels_(format.channels),
        cushionFrames_(std::max<std::size_t>(
            format.period, std::min<std::size_t>(kCushionPeriods * format.period,
                                                 format.rate / kCushionLimitPerSecond))),
        waitingLimit_(format.rate / kWaitingPerSecond * channels_) {}

  void startStream(std::size_t silentFrames) override {
    if (failed_) return;
    if (!device_.prepare()) {
      failed_ = true;
      return;
    }
    pending_.clear();
    cushion(cushionFrames_ + silentFrames);
  }

  void put(std::span<const std::int16_t> samples) override {
    if (failed_) return;
    for (const std::int16_t sample : samples) pending_.insert(pending_.end(), channels_, sample);
  }

  // What was put goes out, then what the device still holds is dropped.
  void endStream() override {
    deliver();
    if (!failed_) device_.drop();
    pending_.clear();
  }

  // Hands the device what it takes now.
  void deliver() {
    if (failed_) return;
    int recoveries = 0;
    while (!pending_.empty()) {
      const SoundWriteResult written = device_.write(pending_.data(), pending_.size() / channels_);
      if (written.outcome == SoundWrite::kFull) break;
      if (written.outcome == SoundWrite::kFailed) {
        failed_ = true;
        return;
      }
      if (written.outcome == SoundWrite::kRecovered) {
        cushion(cushionFrames_);
        if (++recoveries == kRecoveriesAtOnce) break;
        continue;
      }
      pending_.erase(pending_.begin(),
                     pending_.begin() + static_cast<std::ptrdiff_t>(written.frames * channels_));
    }
    if (pending_.size() > waitingLimit_) {
      pending_.erase(pending_.begin(), pending_.end() - static_cast<std::ptrdiff_t>(waitingLimit_));
    }
  }

  bool failed() const { return failed_; }

 private:
  void cushion(std::size_t frames) {
    pending_.insert(pending_.begin(), frames * channels_, std::int16_t{0});
  }

  SoundDevice& device_;
  const std::size_t channels_;
  const std::size_t cushionFrames_;
  const std::size_t waitingLimit_;
  std::vector<std::int16_t> pending_;  // rendered samples the device has not taken yet
  bool failed_ = false;
};

}  // namespace

DeviceToneGenerator::DeviceToneGenerator(SoundDevice& device) : device_(device) {
  try {
    // Room for the changes of many periods, so that posting one allocates nothing.
    changes_.reserve(kChangeCapacity);
    owner_ = std::thread([this] { run(); });
  } catch (const std::exception&) {
    // No thread (or no memory) for the sound: silent, with the same timing, as without a
    // device.
    return;
  }
  std::unique_lock lock(mutex_);
  wake_.wait(lock, [this] { return opened_; });
}

DeviceToneGenerator::~DeviceToneGenerator() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
  if (owner_.joinable()) owner_.join();
}

void DeviceToneGenerator::post(ToneChange::Kind kind, std::uint16_t divisor, ToneMoment at) {
  const bool switches = kind != ToneChange::Kind::kDivisor;
  {
    // Stamped under the lock, so that the owner thread, reading the clock under the same lock,
    // has every change made outside a tick step up to the moment it reads.
    std::lock_guard lock(mutex_);
    if (!hasDevice_) return;
    // A full store (an owner thread that has not run for a long time) drops the change rather
    // than take memory.
    if (changes_.size() == changes_.capacity()) return;
    changes_.push_back(
        {at.value_or(std::chrono::steady_clock::now()), kind, divisor, at.has_value()});
    if (switches) switched_ = true;
  }
  if (switches) wake_.notify_all();
}

void DeviceToneGenerator::speakerOn() { post(ToneChange::Kind::kOn, 0, std::nullopt); }
void DeviceToneGenerator::setDivisor(std::uint16_t divisor, ToneMoment at) {
  post(ToneChange::Kind::kDivisor, divisor, at);
}
void DeviceToneGenerator::speakerOff(ToneMoment at) { post(ToneChange::Kind::kOff, 0, at); }

bool DeviceToneGenerator::hasDevice() const {
  std::lock_guard lock(mutex_);
  return hasDevice_;
}

unsigned DeviceToneGenerator::sampleRate() const {
  std::lock_guard lock(mutex_);
  return sampleRate_;
}

void DeviceToneGenerator::run() {
  try {
    const std::optional<SoundFormat> format = device_.open();
    {
      std::lock_guard lock(mutex_);
      opened_ = true;
      hasDevice_ = format.has_value();
      sampleRate_ = format ? format->rate : 0;
    }
    wake_.notify_all();
    if (format) feed(*format);  // without a device every change is ignored
  } catch (const std::exception&) {
    // Memory ran out on the sound's own thread: silent from here on.
    goSilent();
  }
}

void DeviceToneGenerator::feed(const SoundFormat& format) {
  const auto periodTime = std::chrono::nanoseconds(
      static_cast<std::int64_t>(format.period * 1'000'000'000ULL / format.rate));
  ToneTimeline timeline(format.rate);
  DeviceFeed feed(device_, format);
  bool quitting = false;
  while (!quitting) {
    std::chrono::steady_clock::time_point now;
    {
      std::unique_lock lock(mutex_);
      if (timeline.streaming()) {
        wake_.wait_for(lock, periodTime, [this] { return quit_ || switched_; });
      } else {
        wake_.wait(lock, [this] { return quit_ || !changes_.empty(); });
      }
      quitting = quit_;
      now = std::chrono::steady_clock::now();
      timeline.take(changes_);
      changes_.clear();  // keeps its store
      switched_ = false;
    }
    if (quitting) {
      timeline.finish(now, feed);
    } else {
      timeline.advance(now, feed);
    }
    if (timeline.streaming()) feed.deliver();
    if (feed.failed()) {
      goSilent();
      return;
    }
  }
  device_.close();
}

void DeviceToneGenerator::goSilent() {
  device_.close();
  {
    std::lock_guard lock(mutex_);
    opened_ = true;
    hasDevice_ = false;
    changes_.clear();
  }
  wake_.notify_all();
}

}  // namespace duskave
