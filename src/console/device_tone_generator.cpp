#include "console/device_tone_generator.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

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
// The changes the generator holds between two runs of its step.
constexpr std::size_t kChangeCapacity = 4096;

// Hands the device what the timeline renders: each sample on every channel, with a cushion of
// silence in front of every stream and after every recovery. Once the device has failed it
// takes nothing more. Final, and never deleted through a ToneSink: its destructor needs no
// virtual.
class DeviceFeed final : public ToneSink {  // NOLINT(cppcoreguidelines-virtual-class-destructor)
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
      const std::size_t offered = pending_.size() / channels_;
      const SoundWriteResult written = device_.write(pending_.data(), offered);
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
      // A device that reports more frames than it was offered took what it was offered; one
      // that took none holds all it can.
      const std::size_t taken = std::min(written.frames, offered);
      if (taken == 0) break;
      pending_.erase(pending_.begin(),
                     pending_.begin() + static_cast<std::ptrdiff_t>(taken * channels_));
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

// What the generator and its step share. The run's threads post changes, under the lock;
// everything else is the step's, on the worker's thread.
class DeviceToneGenerator::Feeder {
 public:
  using Clock = SoundWorker::Clock;

  explicit Feeder(std::shared_ptr<SoundDevice> device) : device_(std::move(device)) {
    // Room for the changes of many periods, so that posting one allocates nothing.
    changes_.reserve(kChangeCapacity);
    taken_.reserve(kChangeCapacity);
  }

  // Keeps the change for the step; true when the step is to run for it at once.
  bool post(const ToneChange& change) {
    std::lock_guard lock(mutex_);
    if (silent_) return false;
    // A full store (a step that has not run for a long time) drops the change rather than
    // take memory.
    if (changes_.size() == changes_.capacity()) return false;
    changes_.push_back(change);
    return change.kind != ToneChange::Kind::kDivisor;
  }

  std::optional<Clock::time_point> step(const SoundWorker::StepRun& run) noexcept {
    try {
      return work(run);
    } catch (const std::exception&) {
      // Memory ran out on the sound's thread: silent from here on.
      giveUp();
      return std::nullopt;
    }
  }

 private:
  std::optional<Clock::time_point> work(const SoundWorker::StepRun& run) {
    if (done_) return std::nullopt;
    if (!format_) {
      done_ = run.last;  // ended before the device was even opened
      if (done_) return std::nullopt;
      format_ = device_->open();
      if (!format_) {
        silence();
        done_ = true;
        return std::nullopt;
      }
      // The next run, at once, tells whether the open took too long, and begins the timeline
      // at its present.
      return run.now;
    }
    if (run.lateBefore) {
      giveUp();
      return std::nullopt;
    }
    if (!timeline_) begin(run.now);
    {
      std::lock_guard lock(mutex_);
      taken_.swap(changes_);
    }
    timeline_->take(taken_);
    taken_.clear();  // keeps its store
    if (run.last) {
      timeline_->finish(run.now, *feed_);
    } else {
      timeline_->advance(run.now, *feed_);
    }
    if (timeline_->streaming()) feed_->deliver();
    if (feed_->failed()) {
      giveUp();
      return std::nullopt;
    }
    if (run.last) {
      device_->close();
      done_ = true;
      return std::nullopt;
    }
    if (!timeline_->streaming()) return std::nullopt;  // until the next speakerOn
    return run.now + periodTime_;
  }

  void begin(Clock::time_point now) {
    timeline_.emplace(format_->rate, now);
    feed_.emplace(*device_, *format_);
    periodTime_ = std::chrono::nanoseconds(
        static_cast<std::int64_t>(format_->period * 1'000'000'000ULL / format_->rate));
  }

  // No more changes are kept.
  void silence() {
    std::lock_guard lock(mutex_);
    silent_ = true;
    changes_.clear();
  }

  // The device failed, did not answer or could not be fed: it is closed, and nothing more
  // reaches it.
  void giveUp() {
    silence();
    if (done_) return;
    done_ = true;
    if (format_) device_->close();
  }

  std::mutex mutex_;
  std::vector<ToneChange> changes_;  // posted and not yet taken
  bool silent_ = false;              // no device, or given up: posting keeps nothing

  const std::shared_ptr<SoundDevice> device_;
  std::optional<SoundFormat> format_;  // once the device is open
  std::optional<ToneTimeline> timeline_;
  std::optional<DeviceFeed> feed_;
  std::chrono::nanoseconds periodTime_{0};
  std::vector<ToneChange> taken_;  // the changes of one run, swapped in under the lock
  bool done_ = false;              // the device is closed, or never opened
};

DeviceToneGenerator::DeviceToneGenerator(std::shared_ptr<SoundDevice> device, SoundWorker& worker)
    : worker_(worker) {
  try {
    auto feeder = std::make_shared<Feeder>(std::move(device));
    const bool started =
        worker_.start([feeder](const SoundWorker::StepRun& run) { return feeder->step(run); });
    if (started) feeder_ = std::move(feeder);
  } catch (const std::exception&) {
    // No memory for the sound: silent, with the same timing, as without a device.
  }
}

DeviceToneGenerator::~DeviceToneGenerator() {
  if (feeder_) worker_.end();
}

void DeviceToneGenerator::post(ToneChange::Kind kind, std::uint16_t divisor, ToneMoment at) {
  if (!feeder_) return;
  const ToneChange change{at.value_or(worker_.now()), kind, divisor, at.has_value()};
  if (feeder_->post(change)) worker_.wake();
}

void DeviceToneGenerator::speakerOn() { post(ToneChange::Kind::kOn, 0, std::nullopt); }
void DeviceToneGenerator::setDivisor(std::uint16_t divisor, ToneMoment at) {
  post(ToneChange::Kind::kDivisor, divisor, at);
}
void DeviceToneGenerator::speakerOff(ToneMoment at) { post(ToneChange::Kind::kOff, 0, at); }

}  // namespace duskave
