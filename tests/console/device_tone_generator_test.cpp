#include "console/device_tone_generator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "fakes/fake_sound_device.h"
#include "fakes/fake_sound_worker.h"

namespace duskave {
namespace {

using namespace std::chrono_literals;
using testing::FakeSoundDevice;
using testing::FakeSoundWorker;
using Call = FakeSoundDevice::Call;

constexpr std::uint16_t k100Hz = 11932;
// 1000 frames a second in periods of 5: a frame is a millisecond.
constexpr SoundFormat kMono{1000, 1, 5};
// The silence in front of every stream at that format: the timeline's lag (15 frames) and
// the feed's cushion of three periods.
constexpr std::size_t kLeadFrames = 15 + 15;

std::size_t soundingSamples(const std::vector<std::int16_t>& samples) {
  return static_cast<std::size_t>(
      std::count_if(samples.begin(), samples.end(), [](std::int16_t s) { return s != 0; }));
}

TEST(DeviceToneGenerator, WithoutADeviceOrAThreadEveryChangeIsIgnored) {
  for (const bool thread : {true, false}) {
    SCOPED_TRACE(thread ? "no device" : "no thread");
    auto device = std::make_shared<FakeSoundDevice>(thread ? std::nullopt
                                                           : std::optional<SoundFormat>(kMono));
    FakeSoundWorker worker;
    if (!thread) worker.refuseStart();
    {
      DeviceToneGenerator tone(device, worker);
      if (thread) worker.run();  // the open, which finds no device
      tone.setDivisor(k100Hz, std::nullopt);
      tone.speakerOn();
      tone.speakerOff(std::nullopt);
      EXPECT_EQ(worker.wakes(), 0);
    }
    EXPECT_EQ(device->calls(), thread ? std::vector<Call>{Call::kOpen} : std::vector<Call>{});
  }
}

// The generator never waits for the device: the worker opens it, and what was played before
// it was open sounds from the moment it is, as the wave then stands.
TEST(DeviceToneGenerator, TheDeviceOpensOnTheWorkerAndWhatWasPlayedBeforeSoundsFromThen) {
  auto device = std::make_shared<FakeSoundDevice>(kMono);
  FakeSoundWorker worker;
  DeviceToneGenerator tone(device, worker);
  tone.setDivisor(k100Hz, std::nullopt);
  tone.speakerOn();
  EXPECT_EQ(worker.wakes(), 1);
  EXPECT_TRUE(device->calls().empty());

  worker.advance(50ms);
  const auto again = worker.run();  // the open
  EXPECT_EQ(again, worker.now());   // at once: the next run begins the timeline
  worker.run();
  worker.advance(50ms);
  worker.run();
  // Rendered up to 100 ms less the lag, from 50 ms (the open) less the lag: 50 frames.
  const auto taken = device->taken();
  ASSERT_EQ(taken.size(), kLeadFrames + 50);
  EXPECT_EQ(soundingSamples({taken.begin(), taken.begin() + kLeadFrames}), 0U);
  EXPECT_GT(soundingSamples(taken), 40U);
}

// A run of the step that took longer than the worker's bound (an open or a write that did
// not complete) gives the device up: it is closed and nothing more reaches it.
TEST(DeviceToneGenerator, ADeviceThatDidNotAnswerIsClosedAndNothingMoreReachesIt) {
  for (const int lateRun : {2, 4}) {  // the run after the open; one while a stream runs
    SCOPED_TRACE(lateRun);
    auto device = std::make_shared<FakeSoundDevice>(kMono);
    FakeSoundWorker worker;
    {
      DeviceToneGenerator tone(device, worker);
      tone.setDivisor(k100Hz, std::nullopt);
      tone.speakerOn();
      for (int run = 1; run < lateRun; ++run) {
        worker.advance(5ms);
        worker.run();
      }
      const std::size_t callsBefore = device->calls().size();
      EXPECT_EQ(worker.run(true), std::nullopt);
      auto calls = device->calls();
      ASSERT_EQ(calls.size(), callsBefore + 1);
      EXPECT_EQ(calls.back(), Call::kClose);
      const int wakes = worker.wakes();
      tone.speakerOff(std::nullopt);
      tone.speakerOn();
      EXPECT_EQ(worker.wakes(), wakes);
      worker.advance(5ms);
      worker.run();
    }
    const auto calls = device->calls();
    EXPECT_EQ(calls.back(), Call::kClose);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), Call::kClose), 1);
  }
}

TEST(DeviceToneGenerator, ADeviceThatFailsIsClosedAndNothingMoreReachesIt) {
  auto device = std::make_shared<FakeSoundDevice>(kMono);
  device->setWrites(SoundWrite::kFailed);
  FakeSoundWorker worker;
  DeviceToneGenerator tone(device, worker);
  tone.setDivisor(k100Hz, std::nullopt);
  tone.speakerOn();
  worker.run();
  EXPECT_EQ(worker.run(), std::nullopt);
  tone.speakerOn();
  tone.speakerOff(std::nullopt);
  worker.run();
  const std::vector<Call> failed{Call::kOpen, Call::kPrepare, Call::kWrite, Call::kClose};
  EXPECT_EQ(device->calls(), failed);
}

// A device that reports more frames written than it was given took what it was given: the
// feed neither spins on it nor runs past what it holds.
TEST(DeviceToneGenerator, ADeviceThatReportsMoreFramesThanItWasGivenTookWhatItWasGiven) {
  auto device = std::make_shared<FakeSoundDevice>(kMono);
  device->setOverreport(1000);
  FakeSoundWorker worker;
  DeviceToneGenerator tone(device, worker);
  tone.setDivisor(k100Hz, std::nullopt);
  tone.speakerOn();
  worker.run();
  const auto start = worker.now();
  worker.runUntil(start + 100ms);
  worker.run();
  // One write a run: each found the device taking all it was offered.
  const auto calls = device->calls();
  const auto writes = std::count(calls.begin(), calls.end(), Call::kWrite);
  EXPECT_LE(writes, 22);  // a run every period of 5 ms, and the first
  // Rendered up to 100 ms less the lag.
  EXPECT_EQ(device->taken().size(), kLeadFrames + 85);
}

TEST(DeviceToneGenerator, OnTwoChannelsEachFrameCarriesItsSampleOnBothAndTheEndIsWrittenOut) {
  auto device = std::make_shared<FakeSoundDevice>(SoundFormat{1000, 2, 5});
  FakeSoundWorker worker;
  {
    DeviceToneGenerator tone(device, worker);
    tone.setDivisor(k100Hz, std::nullopt);
    tone.speakerOn();
    worker.run();
    worker.runUntil(worker.now() + 200ms);
    ASSERT_GT(soundingSamples(device->taken()), 100U);
    // A change made by a tick step and not yet played: the end carries it out.
    tone.setDivisor(k100Hz / 2, worker.now() - 5ms);
  }
  const auto taken = device->taken();
  ASSERT_EQ(taken.size() % 2, 0U);
  for (std::size_t i = 0; i < taken.size(); i += 2) {
    ASSERT_EQ(taken[i], taken[i + 1]) << "frame " << i / 2;
  }
  // The stream's samples went out before what the device held was dropped; the device is
  // closed at the end.
  auto calls = device->calls();
  ASSERT_GE(calls.size(), 5U);
  EXPECT_EQ(calls.back(), Call::kClose);
  calls.pop_back();
  EXPECT_EQ(calls.back(), Call::kDrop);
  calls.pop_back();
  EXPECT_EQ(calls.back(), Call::kWrite);
  // Up to the moment of the last change: 195 ms.
  EXPECT_EQ(taken.size() / 2, kLeadFrames + 195);
}

// A device that stopped taking samples is offered no more than the last 100 ms rendered and
// what was rendered since its last write, so that the sound never falls ever further behind.
TEST(DeviceToneGenerator, ADeviceThatTakesNothingIsOfferedAtMostTheLast100Milliseconds) {
  auto device = std::make_shared<FakeSoundDevice>(kMono);
  device->setWrites(SoundWrite::kFull);
  FakeSoundWorker worker;
  DeviceToneGenerator tone(device, worker);
  tone.setDivisor(k100Hz, std::nullopt);
  tone.speakerOn();
  worker.run();
  worker.runUntil(worker.now() + 500ms);
  const auto offers = device->offers();
  ASSERT_GT(offers.size(), 90U);
  for (std::size_t i = 0; i < offers.size(); ++i) {
    EXPECT_LE(offers[i].frames, 100U + 5) << "write " << i;  // a period rendered since
  }
}

}  // namespace
}  // namespace duskave
