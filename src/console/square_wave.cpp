/*
 * Renders the wave by stepping a phase from 0 towards 1, high in the first half, and softening
 * both edges.
 */
#include "console/square_wave.h"

#include <cmath>

#include "ports/tone_generator.h"

namespace duskave {

namespace {
constexpr double kHighestFraction = 0.45;
}

void SquareWave::setDivisor(std::uint16_t divisor) {
  const double frequency = divisor == 0 ? 0.0 : static_cast<double>(kTimerClock) / divisor;
  step_ = frequency >= kHighestFraction * rate_ ? 0.0 : frequency / rate_;
}

double SquareWave::edgeCorrection(double t) const {
  if (t < step_) {
    t /= step_;
    // Just after an edge this climbs from -1 to 0: at phase 0 it brings the high level 1 to 0.
    return t + t - t * t - 1.0;
  }
  if (t > 1.0 - step_) {
    t = (t - 1.0) / step_;
    return t * t + t + t + 1.0;
  }
  return 0.0;
}

std::int16_t SquareWave::next() {
  if (!connected_ || step_ == 0.0) return 0;
  double value = phase_ < 0.5 ? 1.0 : -1.0;
  value += edgeCorrection(phase_);
  value -= edgeCorrection(std::fmod(phase_ + 0.5, 1.0));
  phase_ += step_;
  // The step stays below 0.45, so one subtraction brings the phase back under 1.
  if (phase_ >= 1.0) phase_ -= 1.0;
  return static_cast<std::int16_t>(std::lround(value * kLevel));
}

}  // namespace duskave
