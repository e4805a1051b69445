// The square-wave tone generator behind the loudspeaker, as the tune player drives it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace duskave {

// The timer's input clock; the tone generator sounds kTimerClock / divisor Hz.
inline constexpr std::uint32_t kTimerClock = 1193180;
// The divisor that serves as silence (about 66 kHz).
inline constexpr std::uint16_t kSilentDivisor = 18;

// The moment a change to the tone stands for: the due time of the tick whose step made it, so
// that a step run late still sounds at its own time; none for a change made outside a tick
// step, which sounds at once.
using ToneMoment = std::optional<std::chrono::steady_clock::time_point>;

class ToneGenerator {
 public:
  virtual ~ToneGenerator() = default;
  // Connects the square wave to the loudspeaker, at once.
  virtual void speakerOn() = 0;
  // Sets the square wave to kTimerClock / divisor Hz; kSilentDivisor is above hearing.
  virtual void setDivisor(std::uint16_t divisor, ToneMoment at) = 0;
  // Disconnects the loudspeaker: silence from that moment; at once when none is given.
  virtual void speakerOff(ToneMoment at) = 0;
};

}  // namespace duskave
