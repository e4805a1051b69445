// The tone generator over a sound device: a band-limited square wave of exactly
// kTimerClock / divisor Hz, as the tone timeline renders it. Without a device, when the device
// fails during the run, or when no thread or memory can be had for it, the generator is silent
// and says nothing; posting a change never allocates.
//
// One thread owns the device. speakerOn, setDivisor and speakerOff only post a change, stamped
// with the moment it stands for: the due time of its tick when a tick step makes it, the
// monotonic clock otherwise. The thread sleeps while no stream runs; while one runs it wakes
// once a device period (and at every speakerOn and speakerOff), hands the timeline the changes
// and the present, and the device what the timeline rendered. On a real device the audio
// follows the ticks by the timeline's lag and a few periods (about 30 ms). A speakerOff made
// by a tick step ends the music there and lets the device play out what it holds; one made
// outside a tick step (stopTunes) drops what the device holds, so that the loudspeaker falls
// silent at once. When the generator ends, every change posted before is carried out and what
// it rendered is handed to the device before the device is closed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "console/tone_timeline.h"
#include "ports/sound_device.h"
#include "ports/tone_generator.h"

namespace duskave {

class DeviceToneGenerator : public ToneGenerator {
 public:
  // Opens the device on the generator's own thread and waits until that is done. The device
  // outlives the generator.
  explicit DeviceToneGenerator(SoundDevice& device);
  ~DeviceToneGenerator() override;
  DeviceToneGenerator(const DeviceToneGenerator&) = delete;
  DeviceToneGenerator& operator=(const DeviceToneGenerator&) = delete;

  void speakerOn() override;
  void setDivisor(std::uint16_t divisor, ToneMoment at) override;
  void speakerOff(ToneMoment at) override;

  // Whether a device was opened and has not failed since.
  bool hasDevice() const;
  // The sample rate the device runs at; 0 without a device.
  unsigned sampleRate() const;

 private:
  static constexpr std::size_t kChangeCapacity = 4096;

  void post(ToneChange::Kind kind, std::uint16_t divisor, ToneMoment at);
  void run();
  void feed(const SoundFormat& format);
  void goSilent();

  SoundDevice& device_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<ToneChange> changes_;
  bool quit_ = false;
  bool switched_ = false;  // a speakerOn or speakerOff waits: the owner thread wakes for it
  bool opened_ = false;    // the owner thread has finished opening the device
  bool hasDevice_ = false;
  unsigned sampleRate_ = 0;
  std::thread owner_;
};

}  // namespace duskave
