// The square-wave tone generator behind the loudspeaker, as the tune player drives it.
#pragma once

#include <cstdint>

namespace duskave {

class ToneGenerator {
 public:
  virtual ~ToneGenerator() = default;
  // Connects the square wave to the loudspeaker.
  virtual void speakerOn() = 0;
  // Sets the square wave to kTimerClock / divisor Hz; divisor 18 is above hearing (silence).
  virtual void setDivisor(std::uint16_t divisor) = 0;
  // Disconnects the loudspeaker: silence at once.
  virtual void speakerOff() = 0;
};

}  // namespace duskave
