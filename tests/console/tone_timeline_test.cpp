#include "console/tone_timeline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "console/square_wave.h"

namespace duskave {
namespace {

using Kind = ToneChange::Kind;
using Clock = ToneTimeline::Clock;

// At 1000 frames a second a frame is a millisecond: the lag is 15 frames, the tail after a
// tick step's speakerOff 100.
constexpr unsigned kRate = 1000;
constexpr std::size_t kLag = 15;
constexpr std::uint16_t kLow = 11932;  // 100 Hz, ten frames a cycle
constexpr std::uint16_t kHigh = 5966;  // 200 Hz

const Clock::time_point kStart = Clock::time_point{} + std::chrono::hours(1);

Clock::time_point at(double ms) {
  return kStart + std::chrono::microseconds(static_cast<std::int64_t>(ms * 1000));
}

ToneChange on(double ms) { return {at(ms), Kind::kOn, 0, false}; }
ToneChange tick(double ms, std::uint16_t divisor) {
  return {at(ms), Kind::kDivisor, divisor, true};
}
ToneChange offOnTick(double ms) { return {at(ms), Kind::kOff, 0, true}; }
ToneChange offAtOnce(double ms) { return {at(ms), Kind::kOff, 0, false}; }

// The changes taken before an advance to the present `now`.
struct Step {
  double now;
  std::vector<ToneChange> taken;
};

// The wave sounding with `divisor` over the frames [from, to) of its stream.
struct Sounding {
  int from;
  int to;
  std::uint16_t divisor;
};

struct ExpectedStream {
  int frames;
  std::vector<Sounding> sounding;  // in order; silence everywhere else
  bool ended;
};

struct Stream {
  std::size_t silentFrames;
  std::vector<std::int16_t> samples;
  bool ended = false;
};

class RecordingSink : public ToneSink {
 public:
  void startStream(std::size_t silentFrames) override { streams.push_back({silentFrames, {}}); }
  void put(std::span<const std::int16_t> samples) override {
    ASSERT_FALSE(streams.empty() || streams.back().ended) << "samples outside a stream";
    streams.back().samples.insert(streams.back().samples.end(), samples.begin(), samples.end());
  }
  void endStream() override {
    ASSERT_FALSE(streams.empty() || streams.back().ended) << "a stream ended twice";
    streams.back().ended = true;
  }

  std::vector<Stream> streams;
};

// The samples of the expected streams: one square wave, whose phase runs on only while it
// sounds, across streams too.
std::vector<std::vector<std::int16_t>> samplesOf(const std::vector<ExpectedStream>& streams) {
  SquareWave wave(kRate);
  std::vector<std::vector<std::int16_t>> out;
  for (const ExpectedStream& stream : streams) {
    std::vector<std::int16_t> samples;
    for (int frame = 0; frame < stream.frames; ++frame) {
      bool sounds = false;
      for (const Sounding& s : stream.sounding) {
        if (frame >= s.from && frame < s.to) {
          wave.setDivisor(s.divisor);
          sounds = true;
        }
      }
      wave.setConnected(sounds);
      samples.push_back(wave.next());
    }
    out.push_back(samples);
  }
  return out;
}

struct TimelineCase {
  std::string name;
  std::vector<Step> steps;
  bool finishAtLastStep;
  std::vector<ExpectedStream> expected;
  double begin = 0;  // the moment the device was open
};

// The changes taken at the start, then the present every `every` ms up to `last`.
std::vector<Step> takenAtStartThenEvery(std::vector<ToneChange> changes, int every, int last) {
  std::vector<Step> steps{{0, std::move(changes)}};
  for (int now = every; now <= last; now += every) steps.push_back({double(now), {}});
  return steps;
}

const std::vector<ToneChange> kTwoNotes{tick(0, kLow), on(0), tick(40, kHigh), offOnTick(80)};

const std::vector<TimelineCase> kCases{
    {"EachChangeOfATickStepLandsOnTheFrameOfItsMoment",
     {{0, {tick(0, kLow), on(0)}},
      {30, {}},
      {60, {tick(40.9, kHigh)}},  // between two frames: the one before
      {100, {offOnTick(80)}},
      {194, {}},   // the tail runs to frame 180; rendered to 179
      {195, {}}},  // rendered to 180: the stream ends there
     false,
     {{180, {{0, 40, kLow}, {40, 80, kHigh}}, true}}},
    // However the device loop's wake-ups fall, the samples are the same; only where the tail
    // is cut differs, at the first present that renders past it.
    {"TheSamplesDoNotDependOnWhenThePresentIsNamed_EveryPeriod",
     takenAtStartThenEvery(kTwoNotes, 5, 300),
     false,
     {{180, {{0, 40, kLow}, {40, 80, kHigh}}, true}}},
    {"TheSamplesDoNotDependOnWhenThePresentIsNamed_EverySevenFrames",
     takenAtStartThenEvery(kTwoNotes, 7, 300),
     false,
     {{181, {{0, 40, kLow}, {40, 80, kHigh}}, true}}},
    {"TheSamplesDoNotDependOnWhenThePresentIsNamed_Once",
     {{0, kTwoNotes}, {400, {}}},
     false,
     {{385, {{0, 40, kLow}, {40, 80, kHigh}}, true}}},
    {"AChangeOfATickStepTakenAfterItsFrameWasRenderedSoundsFromTheFirstFrameNotRendered",
     {{0, {tick(0, kLow), on(0)}}, {60, {}}, {70, {tick(30, kHigh)}}},
     false,
     {{55, {{0, 45, kLow}, {45, 55, kHigh}}, false}}},
    // Rendered to frame 25 when the changes come; the speakerOff outside a tick step takes the
    // tick step's change before it along, past the lag.
    {"ASpeakerOffOutsideATickStepEndsTheStreamAtItsOwnMomentMidPeriod",
     {{0, {tick(0, kLow), on(0)}}, {40, {}}, {50, {tick(42, kHigh), offAtOnce(45)}}},
     false,
     {{45, {{0, 42, kLow}, {42, 45, kHigh}}, true}}},
    {"MusicThatFollowsWithinTheTailGoesOnInTheSameStream",
     {{0, {tick(0, kLow), on(0)}},
      {50, {offOnTick(40)}},
      {60, {}},
      {70, {tick(70, kHigh), on(70)}},
      {300, {}}},
     false,
     {{285, {{0, 40, kLow}, {70, 285, kHigh}}, false}}},
    // A divisor while no stream runs sets the wave for the next stream, which starts at its
    // speakerOn with frame 0.
    {"ASpeakerOnAfterTheEndStartsANewStreamAtItsOwnMoment",
     {{0, {tick(0, kLow), on(0)}},
      {20, {offAtOnce(20)}},
      {100, {tick(90, kHigh), on(100)}},
      {150, {}}},
     false,
     {{20, {{0, 20, kLow}}, true}, {35, {{0, 35, kHigh}}, false}}},
    {"DivisorsZeroAndOneAreSilenceFromTheirFrameAndTheToneComesBack",
     {{0, {tick(0, kLow), on(0), tick(20, 0), tick(40, kLow), tick(60, 1), tick(80, kLow)}},
      {115, {}}},
     false,
     {{100, {{0, 20, kLow}, {20, 40, 0}, {40, 60, kLow}, {60, 80, 1}, {80, 100, kLow}}, false}}},
    {"AtTheEndEveryChangeTakenIsCarriedOutAndTheStreamEnds",
     {{0, {tick(0, kLow), on(0)}}, {50, {tick(55, kHigh)}}, {60, {offOnTick(58)}}},
     true,
     {{58, {{0, 55, kLow}, {55, 58, kHigh}}, true}}},
    {"AtTheEndWithoutAStreamNothingStarts",
     {{0, {tick(0, kLow), on(0)}}, {10, {offAtOnce(10)}}, {50, {tick(40, kHigh), offOnTick(45)}}},
     true,
     {{10, {{0, 10, kLow}}, true}}},
    // The device opened at 100 ms: what was played before 85 ms (100 less the lag) is not
    // heard; the stream starts there with the wave as it stood, and the changes after 85 ms
    // land on their own frames.
    {"ChangesMadeBeforeTheDeviceOpenedTakeEffectWhereTheTimelineBegins",
     {{100, {tick(0, kLow), on(0), tick(40, kHigh), tick(92, kLow)}}, {150, {tick(120, kHigh)}}},
     false,
     {{50, {{0, 7, kHigh}, {7, 35, kLow}, {35, 50, kHigh}}, false}},
     100},
    {"MusicThatEndedBeforeTheDeviceOpenedLeavesOnlyItsSilentTail",
     {{100, {tick(0, kLow), on(0), offOnTick(50)}}, {200, {}}},
     false,
     {{100, {}, true}},
     100},
};

class ToneTimelineTable : public ::testing::TestWithParam<TimelineCase> {};

TEST_P(ToneTimelineTable, RendersTheExpectedStreams) {
  const TimelineCase& c = GetParam();
  ToneTimeline timeline(kRate, at(c.begin));
  RecordingSink sink;
  for (std::size_t i = 0; i < c.steps.size(); ++i) {
    timeline.take(c.steps[i].taken);
    if (c.finishAtLastStep && i + 1 == c.steps.size()) {
      timeline.finish(at(c.steps[i].now), sink);
    } else {
      timeline.advance(at(c.steps[i].now), sink);
    }
  }
  const auto expected = samplesOf(c.expected);
  ASSERT_EQ(sink.streams.size(), c.expected.size());
  for (std::size_t s = 0; s < expected.size(); ++s) {
    const Stream& stream = sink.streams[s];
    EXPECT_EQ(stream.silentFrames, kLag) << "stream " << s;
    EXPECT_EQ(stream.ended, c.expected[s].ended) << "stream " << s;
    ASSERT_EQ(stream.samples.size(), expected[s].size()) << "stream " << s;
    for (std::size_t f = 0; f < expected[s].size(); ++f) {
      ASSERT_EQ(stream.samples[f], expected[s][f]) << "stream " << s << ", frame " << f;
    }
  }
  EXPECT_EQ(timeline.streaming(), !c.expected.empty() && !c.expected.back().ended);
}

INSTANTIATE_TEST_SUITE_P(ToneTimeline, ToneTimelineTable, ::testing::ValuesIn(kCases),
                         [](const auto& test) { return test.param.name; });

}  // namespace
}  // namespace duskave
