#include "console/device_tone_generator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#include "fakes/fake_sound_device.h"
#include "support/eventually.h"

namespace duskave {
namespace {

using testing::FakeSoundDevice;
using Call = FakeSoundDevice::Call;

constexpr std::uint16_t k100Hz = 11932;
// 1000 frames a second in periods of 5: a frame is a millisecond.
constexpr SoundFormat kMono{1000, 1, 5};

TEST(DeviceToneGenerator, WithoutADeviceEveryChangeIsIgnored) {
  FakeSoundDevice device(std::nullopt);
  {
    DeviceToneGenerator tone(device);
    EXPECT_FALSE(tone.hasDevice());
    EXPECT_EQ(tone.sampleRate(), 0U);
    tone.setDivisor(k100Hz, std::nullopt);
    tone.speakerOn();
    tone.speakerOff(std::nullopt);
  }
  EXPECT_EQ(device.calls(), std::vector<Call>{Call::kOpen});
}

TEST(DeviceToneGenerator, ADeviceThatFailsIsClosedAndNothingMoreReachesIt) {
  FakeSoundDevice device(kMono);
  device.setWrites(SoundWrite::kFailed);
  DeviceToneGenerator tone(device);
  EXPECT_TRUE(tone.hasDevice());
  EXPECT_EQ(tone.sampleRate(), 1000U);
  tone.setDivisor(k100Hz, std::nullopt);
  tone.speakerOn();
  ASSERT_TRUE(testing::eventually([&] { return !tone.hasDevice(); }));
  tone.speakerOn();
  tone.speakerOff(std::nullopt);
  const std::vector<Call> failed{Call::kOpen, Call::kPrepare, Call::kWrite, Call::kClose};
  EXPECT_EQ(device.calls(), failed);
}

TEST(DeviceToneGenerator, OnTwoChannelsEachFrameCarriesItsSampleOnBothAndTheEndIsWrittenOut) {
  FakeSoundDevice device(SoundFormat{1000, 2, 5});
  {
    DeviceToneGenerator tone(device);
    tone.setDivisor(k100Hz, std::nullopt);
    tone.speakerOn();
    ASSERT_TRUE(testing::eventually([&] {
      const auto taken = device.taken();
      return std::count_if(taken.begin(), taken.end(), [](auto s) { return s != 0; }) > 100;
    }));
    tone.speakerOff(std::nullopt);  // ends the stream at once
    ASSERT_TRUE(testing::eventually([&] {
      const auto calls = device.calls();
      return std::find(calls.begin(), calls.end(), Call::kDrop) != calls.end();
    }));
  }
  const auto taken = device.taken();
  ASSERT_EQ(taken.size() % 2, 0U);
  for (std::size_t i = 0; i < taken.size(); i += 2) {
    ASSERT_EQ(taken[i], taken[i + 1]) << "frame " << i / 2;
  }
  // The stream's samples went out before what the device held was dropped; the device is
  // closed at the end.
  auto calls = device.calls();
  ASSERT_GE(calls.size(), 5U);
  EXPECT_EQ(calls.back(), Call::kClose);
  calls.pop_back();
  EXPECT_EQ(calls.back(), Call::kDrop);
  calls.pop_back();
  EXPECT_EQ(calls.back(), Call::kWrite);
}

// A device that stopped taking samples is offered no more than the last 100 ms rendered and
// what was rendered since its last write, so that the sound never falls ever further behind.
TEST(DeviceToneGenerator, ADeviceThatTakesNothingIsOfferedAtMostTheLast100Milliseconds) {
  FakeSoundDevice device(kMono);
  device.setWrites(SoundWrite::kFull);
  DeviceToneGenerator tone(device);
  tone.setDivisor(k100Hz, std::nullopt);
  tone.speakerOn();
  ASSERT_TRUE(testing::eventually([&] {
    const auto offers = device.offers();
    return offers.size() > 1 &&
           offers.back().at - offers.front().at > std::chrono::milliseconds(300);
  }));
  const auto offers = device.offers();
  for (std::size_t i = 1; i < offers.size(); ++i) {
    const auto since =
        std::chrono::duration_cast<std::chrono::milliseconds>(offers[i].at - offers[i - 1].at);
    // One frame a millisecond; 50 frames for a thread delayed between its clock and its write.
    EXPECT_LE(offers[i].frames, 100 + static_cast<std::size_t>(since.count()) + 50)
        << "write " << i;
  }
}

}  // namespace
}  // namespace duskave
