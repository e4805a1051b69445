// The loudspeaker's square wave as samples: kTimerClock / divisor Hz exactly, band-limited
// with polynomial corrections at its two edges (so that high notes do not alias), at a
// moderate level. Above 45 % of the sample rate nothing could be heard and nothing is
// rendered: divisor 18, the notation's silence, gives zeros, and so does divisor 0.
#pragma once

#include <cstdint>

namespace duskave {

class SquareWave {
 public:
  static constexpr double kLevel = 0.2 * 32767.0;

  explicit SquareWave(unsigned sampleRate) : rate_(sampleRate) {}

  void setDivisor(std::uint16_t divisor);
  // Whether the wave reaches the loudspeaker; disconnected it gives zeros.
  void setConnected(bool connected) { connected_ = connected; }
  // The next sample. The phase runs on across divisor changes, as the timer's count does.
  std::int16_t next();

 private:
  double edgeCorrection(double t) const;

  unsigned rate_;
  double phase_ = 0.0;
  double step_ = 0.0;  // cycles per sample; 0 for silence
  bool connected_ = false;
};

}  // namespace duskave
