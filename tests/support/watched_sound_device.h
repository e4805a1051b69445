// A sound device a test watches: it hands every call to the device it wraps and keeps what the
// open found, so that a recording can wait until the device is open (the tone generator opens
// it while the run goes on) and learn the rate it runs at.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "ports/sound_device.h"

namespace duskave::testing {

class WatchedSoundDevice : public SoundDevice {
 public:
  explicit WatchedSoundDevice(std::shared_ptr<SoundDevice> device) : device_(std::move(device)) {}

  // What the open found, once it has returned within the timeout; none when it has not, or
  // found no device.
  std::optional<SoundFormat> waitForOpen(
      std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    std::unique_lock lock(mutex_);
    opened_.wait_for(lock, timeout, [this] { return returned_; });
    return format_;
  }

  std::optional<SoundFormat> open() override {
    const std::optional<SoundFormat> format = device_->open();
    {
      std::lock_guard lock(mutex_);
      returned_ = true;
      format_ = format;
    }
    opened_.notify_all();
    return format;
  }
  bool prepare() override { return device_->prepare(); }
  SoundWriteResult write(const std::int16_t* samples, std::size_t frames) override {
    return device_->write(samples, frames);
  }
  void drop() override { device_->drop(); }
  void close() override { device_->close(); }

 private:
  const std::shared_ptr<SoundDevice> device_;
  std::mutex mutex_;
  std::condition_variable opened_;
  bool returned_ = false;
  std::optional<SoundFormat> format_;
};

}  // namespace duskave::testing
