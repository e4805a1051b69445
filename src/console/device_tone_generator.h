// The tone generator over a sound device: a band-limited square wave of exactly
// kTimerClock / divisor Hz, as the tone timeline renders it. Without a device, when the device
// fails or does not answer, or when no thread or memory can be had for it, the generator is
// silent and says nothing, with the same timing; posting a change never allocates.
//
// The sound worker's step owns the device. It opens it while the run goes on: nothing waits
// for the open, and until the device is open the loudspeaker is silent; what was played
// meanwhile takes effect at the moment it is open (see ToneTimeline). speakerOn, setDivisor and
// speakerOff only post a change, stamped with the moment it stands for: the due time of its
// tick when a tick step makes it, the worker's clock otherwise. The step sleeps while no stream
// runs; while one runs it runs once a device period (and at every speakerOn and speakerOff),
// hands the timeline the changes and the present, and the device what the timeline rendered. On
// a real device the audio follows the ticks by the timeline's lag and a few periods (about
// 30 ms). A speakerOff made by a tick step ends the music there and lets the device play out
// what it holds; one made outside a tick step (stopTunes) drops what the device holds, so that
// the loudspeaker falls silent at once.
//
// A device that does not answer is given up: when a run of the step took longer than the
// worker's bound (an open that never completes, a write to a reader that never reads) the
// device is closed and nothing more reaches it. When the generator ends, its last step carries
// out every change posted before and hands the device what it rendered before closing it; the
// worker waits for that only a short while, and a step still waiting in the device is left
// behind with the device, which it keeps.
#pragma once

#include <cstdint>
#include <memory>

#include "console/tone_timeline.h"
#include "ports/sound_device.h"
#include "ports/sound_worker.h"
#include "ports/tone_generator.h"

namespace duskave {

class DeviceToneGenerator : public ToneGenerator {
 public:
  // Starts the worker with the step that opens and feeds the device; returns at once. The
  // worker outlives the generator.
  DeviceToneGenerator(std::shared_ptr<SoundDevice> device, SoundWorker& worker);
  // Ends the worker (SoundWorker::end).
  ~DeviceToneGenerator() override;
  DeviceToneGenerator(const DeviceToneGenerator&) = delete;
  DeviceToneGenerator& operator=(const DeviceToneGenerator&) = delete;

  void speakerOn() override;
  void setDivisor(std::uint16_t divisor, ToneMoment at) override;
  void speakerOff(ToneMoment at) override;

  class Feeder;  // the changes posted, and the step's device, timeline and feed

 private:
  void post(ToneChange::Kind kind, std::uint16_t divisor, ToneMoment at);

  SoundWorker& worker_;
  std::shared_ptr<Feeder> feeder_;  // shared with the step; none when silent from the start
};

}  // namespace duskave
