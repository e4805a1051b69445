/*
 * Pairs each divisor with the event after it: divisors at ticks 10 and 14, then kOff at 20, give 4
 * and 6; the last of all keeps 0.
 */
#include "fakes/fake_tone_generator.h"

namespace duskave::testing {

std::vector<RecordingToneGenerator::Sounded> RecordingToneGenerator::sounded() const {
  std::vector<Sounded> result;
  std::uint64_t since = 0;
  bool sounding = false;
  for (const Event& event : events()) {
    if (sounding && event.call != Call::kOn) result.back().ticks = event.tick - since;
    sounding = false;
    if (event.call == Call::kDivisor) {
      result.push_back({event.divisor, 0});
      since = event.tick;
      sounding = true;
    }
  }
  return result;
}

}  // namespace duskave::testing
