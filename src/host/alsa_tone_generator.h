// The tone generator on Linux: a band-limited square wave of exactly kTimerClock / divisor Hz
// on the default ALSA device. The sound library is loaded at run time, so the program needs
// neither its headers to build nor the library or a device to run: without them, when the
// device fails during the run, or when no thread or memory can be had for it, the generator
// is silent and says nothing; posting a change never allocates.
//
// One thread owns the device. speakerOn, setDivisor and speakerOff only post a change,
// stamped with the moment it stands for: the due time of its tick when a tick step makes it,
// the monotonic clock otherwise. The thread renders every change at the sample of its stamp,
// and renders audio only up to a short lag behind the present moment, so that a tick run a
// few milliseconds late still sounds at its own time and what it writes never runs ahead of
// the ticks, even on a device that takes samples at once. On a real device the audio follows
// the ticks by the lag and a few periods (about 30 ms). A speakerOff made by a tick step ends
// the music there and lets the device play out what it holds; one made outside a tick step
// (stopTunes) drops what the device holds, so that the loudspeaker falls silent at once.
// When the generator ends, every change posted before is carried out and what it rendered is
// handed to the device before the device is closed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ports/tone_generator.h"

namespace duskave {

class AlsaToneGenerator : public ToneGenerator {
 public:
  // Opens the default device on the generator's own thread and waits until that is done.
  AlsaToneGenerator();
  ~AlsaToneGenerator() override;
  AlsaToneGenerator(const AlsaToneGenerator&) = delete;
  AlsaToneGenerator& operator=(const AlsaToneGenerator&) = delete;

  void speakerOn() override;
  void setDivisor(std::uint16_t divisor, ToneMoment at) override;
  void speakerOff(ToneMoment at) override;

  // Whether a device was opened and has not failed since.
  bool hasDevice() const;
  // The sample rate the device runs at; 0 without a device.
  unsigned sampleRate() const;

  struct Device;  // the loaded library and the open device, used by the owner thread only

 private:
  enum class ChangeKind : std::uint8_t { kOn, kDivisor, kOff };
  struct Change {
    std::chrono::steady_clock::time_point at;
    ChangeKind kind;
    std::uint16_t divisor;
    bool onTick;  // made by a tick step
  };

  static constexpr std::size_t kChangeCapacity = 4096;

  void post(ChangeKind kind, std::uint16_t divisor, ToneMoment at);
  void run();
  void runOn(Device& device);

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<Change> changes_;
  bool quit_ = false;
  bool switched_ = false;  // a speakerOn or speakerOff waits: the owner thread wakes for it
  bool opened_ = false;    // the owner thread has finished opening the device
  bool hasDevice_ = false;
  unsigned sampleRate_ = 0;
  std::thread owner_;
};

// The tone generator for the run: the ALSA generator, silent where there is no sound.
std::unique_ptr<ToneGenerator> makeHostToneGenerator();

}  // namespace duskave
