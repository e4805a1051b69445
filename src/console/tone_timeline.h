// The loudspeaker's changes turned into a stream of samples, with no device and no clock of its
// own: the changes come in with the moment each stands for, the caller names the present, and
// the timeline hands its sink the samples of the square wave up to a short lag behind that
// present, every change at the sample of its moment.
//
// A stream starts at a speakerOn, at the sample of its moment, and the rendering stays 15 ms
// behind the present, so that a change made by a tick step that runs up to that late is still
// placed at its own sample, and what the stream holds never runs ahead of the ticks; the stream
// begins with that much silence. A change made outside a tick step is carried out at once, and
// so is every change taken before it. A speakerOff made by a tick step disconnects the wave
// there and the stream runs on in silence for 100 ms, so that the device plays out what it
// holds and music that follows at once goes on in the same stream; then the stream ends. One
// made outside a tick step ends the stream at its own moment. While no stream runs, a divisor
// only sets the wave for the next one, and a speakerOff does nothing.
//
// The timeline begins when the device is open: it renders nothing before that moment less the
// lag, so a change made earlier (while the device opened) takes effect at that moment, in the
// order the changes were made, and the loudspeaker sounds from there as it stands then.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "console/square_wave.h"

namespace duskave {

struct ToneChange {
  enum class Kind : std::uint8_t { kOn, kDivisor, kOff };
  std::chrono::steady_clock::time_point at;  // the moment it stands for
  Kind kind;
  std::uint16_t divisor;  // kDivisor's
  bool onTick;            // made by a tick step
};

// Where the timeline's streams go.
class ToneSink {
 public:
  // A stream begins, with `silentFrames` frames of silence before its first sample.
  virtual void startStream(std::size_t silentFrames) = 0;
  // The stream's next samples, one a frame.
  virtual void put(std::span<const std::int16_t> samples) = 0;
  // The stream ends after the samples put: the device plays them and then falls silent.
  virtual void endStream() = 0;

 protected:
  ~ToneSink() = default;
};

class ToneTimeline {
 public:
  using Clock = std::chrono::steady_clock;

  // `begin`: the moment the device is open.
  ToneTimeline(unsigned sampleRate, Clock::time_point begin);

  // Takes the changes made since the last call, in the order they were made.
  void take(std::span<const ToneChange> changes);
  // Carries out the changes due by `now` and renders up to the lag behind it.
  void advance(Clock::time_point now, ToneSink& sink);
  // The end: carries out every change taken, renders up to the lag behind `now` and ends the
  // stream, so that everything played up to then reaches the device.
  void finish(Clock::time_point now, ToneSink& sink);
  // Whether a stream runs: its samples grow with every advance.
  bool streaming() const { return streaming_; }

 private:
  std::int64_t frameAt(Clock::time_point at) const;
  void advance(Clock::time_point now, bool ending, ToneSink& sink);
  void apply(const ToneChange& change, ToneSink& sink);
  void renderTo(std::int64_t frame, ToneSink& sink);
  void stop(ToneSink& sink);

  const unsigned rate_;
  const std::int64_t lagFrames_;
  const Clock::time_point earliest_;  // the first moment rendered: the beginning less the lag
  SquareWave wave_;
  bool streaming_ = false;
  Clock::time_point origin_;  // the moment of the stream's first frame
  std::int64_t framesRendered_ = 0;
  // While the loudspeaker is off in a stream that goes on: the frame where the stream ends.
  std::optional<std::int64_t> tailEnd_;
  std::vector<ToneChange> waiting_;  // changes taken and not yet carried out
};

}  // namespace duskave
