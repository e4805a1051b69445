/*
 * Renders samples from SquareWave at 48 kHz and measures them for pitch, aliasing and level. The
 * pitch test looks for the tones in one second of sound, while the aliasing test compares the
 * strength of single frequencies with that of the fundamental.
 */
#include "console/square_wave.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <numbers>
#include <vector>

#include "console/music_notation.h"
#include "support/sound_file.h"

namespace duskave {
namespace {

constexpr unsigned kRate = 48000;

// Each call starts a fresh wave with the speaker connected, so no phase carries over between
// divisors.
std::vector<std::int16_t> render(std::uint16_t divisor, std::size_t samples) {
  SquareWave wave(kRate);
  wave.setConnected(true);
  wave.setDivisor(divisor);
  std::vector<std::int16_t> out(samples);
  for (auto& sample : out) sample = wave.next();
  return out;
}

// The amplitude at one frequency, Hann-windowed so that a strong tone does not leak far.
double amplitudeAt(const std::vector<std::int16_t>& samples, double frequency) {
  const double w = 2 * std::numbers::pi * frequency / kRate;
  double re = 0;
  double im = 0;
  const double n = static_cast<double>(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double at = static_cast<double>(i);
    const double window = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * at / (n - 1));
    re += window * samples[i] * std::cos(w * at);
    im -= window * samples[i] * std::sin(w * at);
  }
  // A sine of amplitude A comes out near A/4, because the window and the correlation each halve
  // it; only ratios of these results are meaningful.
  return std::hypot(re, im) / n;
}

TEST(SquareWave, SoundsExactlyTheTimersFrequency) {
  for (const std::uint16_t divisor : std::initializer_list<std::uint16_t>{
           18355, 2436, 1355, 285, 150}) {  // 65, 490, 880, 4187, 7955 Hz
    const auto tones = testing::findTones(render(divisor, kRate), kRate);
    ASSERT_EQ(tones.size(), 1U) << divisor;
    const double expected = static_cast<double>(kTimerClock) / divisor;
    EXPECT_NEAR(tones[0].frequency, expected, expected * 0.0005) << divisor;
  }
}

TEST(SquareWave, HighNotesDoNotAliasIntoTheAudibleBand) {
  // The highest notes of the notation. A plain square wave of 7955 Hz at 48 kHz folds its
  // fifth harmonic back to 8228 Hz at a fifth of the fundamental (-14 dB).
  for (const std::uint16_t divisor : std::initializer_list<std::uint16_t>{285, 213, 150}) {
    // A tenth of a second puts the window's main lobe within about 20 Hz of a tone, well inside
    // the 100 Hz left out around each harmonic below.
    const auto samples = render(divisor, 4800);
    const double fundamental = static_cast<double>(kTimerClock) / divisor;
    const double reference = amplitudeAt(samples, fundamental);
    double worst = 0;
    for (double f = 200; f < 16000; f += 20) {
      bool harmonic = false;
      // A square wave has only odd harmonics, hence the step of twice the fundamental: 7955 Hz is
      // followed by 23865 Hz.
      for (double h = fundamental; h < kRate / 2.0; h += 2 * fundamental) {
        harmonic = harmonic || std::abs(f - h) < 100;
      }
      if (!harmonic) worst = std::max(worst, amplitudeAt(samples, f));
    }
    // -30 dB means that the strongest stray frequency stays below about 3.2% of the fundamental.
    EXPECT_LT(20 * std::log10(worst / reference), -30.0) << divisor;
  }
}

TEST(SquareWave, TheNotationsSilenceAndTheSpeakerOffGiveZeros) {
  for (std::uint16_t divisor : {kSilentDivisor, std::uint16_t{0}}) {
    const auto samples = render(divisor, 1000);
    EXPECT_TRUE(std::all_of(samples.begin(), samples.end(), [](auto s) { return s == 0; }));
  }
  SquareWave wave(kRate);
  wave.setDivisor(1355);
  EXPECT_EQ(wave.next(), 0);  // not connected
  wave.setConnected(true);
  int loudest = 0;
  // 1000 samples cover about 18 periods at 880 Hz, enough to meet the peak.
  for (int i = 0; i < 1000; ++i) loudest = std::max(loudest, std::abs(int{wave.next()}));
  EXPECT_NEAR(loudest, SquareWave::kLevel, SquareWave::kLevel * 0.1);  // a moderate level
}

}  // namespace
}  // namespace duskave
