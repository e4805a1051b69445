/*
 * Turns a raw recording into a list of tones in two steps: the bytes become samples, then a scan
 * cuts them where the sound stays quiet long enough. Each stretch found is measured for pitch
 * between its first and last loud sample. Times come from sample indexes divided by the rate.
 */
#include "support/sound_file.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace duskave::testing {

namespace {

constexpr int kQuiet = 200;

bool loud(std::int16_t sample) { return std::abs(static_cast<int>(sample)) > kQuiet; }

double pitchOf(const std::vector<std::int16_t>& samples, std::size_t begin, std::size_t end,
               unsigned rate) {
  double first = -1;
  double last = -1;
  int crossings = 0;
  for (std::size_t i = begin + 1; i < end; ++i) {
    const double a = samples[i - 1];
    const double b = samples[i];
    if (a < 0 && b >= 0) {
      // The crossing is placed between the samples by a straight line: from -100 to 300 it lies
      // 100 / 400 = 0.25 of a step after the first.
      const double at = static_cast<double>(i - 1) + a / (a - b);
      if (crossings == 0) first = at;
      last = at;
      ++crossings;
    }
  }
  if (crossings < 2) return 0;
  // Crossings at 10, 110 and 210 span two periods, so at rate 44100 this gives 2 * 44100 / 200 =
  // 441 Hz.
  return (crossings - 1) * static_cast<double>(rate) / (last - first);
}

}  // namespace

std::vector<std::int16_t> readRawSamples(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
  std::vector<std::int16_t> samples(bytes.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const auto low = static_cast<unsigned char>(bytes[2 * i]);
    const auto high = static_cast<unsigned char>(bytes[2 * i + 1]);
    samples[i] = static_cast<std::int16_t>(low | (high << 8));
  }
  return samples;
}

std::vector<Tone> findTones(const std::vector<std::int16_t>& samples, unsigned rate,
                            double minGap) {
  const auto gap = static_cast<std::size_t>(minGap * rate);
  std::vector<Tone> tones;
  std::size_t i = 0;
  while (i < samples.size()) {
    while (i < samples.size() && !loud(samples[i])) ++i;
    if (i == samples.size()) break;
    const std::size_t begin = i;
    std::size_t lastLoud = i;
    while (i < samples.size() && i - lastLoud < gap) {
      // Each loud sample restarts the count, so the short quiet part around a zero crossing does
      // not split a tone.
      if (loud(samples[i])) lastLoud = i;
      ++i;
    }
    const std::size_t end = lastLoud + 1;
    tones.push_back({static_cast<double>(begin) / rate, static_cast<double>(end - begin) / rate,
                     pitchOf(samples, begin, end, rate)});
  }
  return tones;
}

}  // namespace duskave::testing
