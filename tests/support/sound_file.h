// Reading and analysing recorded sound for tests: raw 16-bit little-endian mono samples, cut
// into tones at the silences between them, each with its start, length and pitch.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace duskave::testing {

// Recorded durations hold within 2 ms of their ticks. A build with the sanitizers runs the
// tick thread several times slower, so there the check allows more.
#if defined(__SANITIZE_ADDRESS__)
constexpr double kDurationTolerance = 0.005;
#else
constexpr double kDurationTolerance = 0.002;
#endif

std::vector<std::int16_t> readRawSamples(const std::string& path);

struct Tone {
  double start = 0;      // seconds from the start of the recording
  double duration = 0;   // seconds
  double frequency = 0;  // Hz, from the upward zero crossings
};

// The tones of a recording: stretches of sound separated by at least minGap seconds of
// silence (samples below a small threshold).
std::vector<Tone> findTones(const std::vector<std::int16_t>& samples, unsigned rate,
                            double minGap = 0.002);

}  // namespace duskave::testing
