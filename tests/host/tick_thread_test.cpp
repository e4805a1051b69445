#include "host/tick_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace duskave {
namespace {

using namespace std::chrono_literals;

template <typename Condition>
bool eventually(Condition condition) {
  for (int i = 0; i < 5000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

TEST(TickThread, RunsTheStepUntilTheStepItselfStopsTheTicks) {
  TickThread ticks;
  std::atomic<int> steps{0};
  ticks.setTickStep([&] {
    if (++steps == 30) ticks.stopTicks();
  });
  ticks.startTicks();
  ASSERT_TRUE(eventually([&] { return steps == 30; }));
  std::this_thread::sleep_for(20ms);  // about 12 tick periods
  EXPECT_EQ(steps, 30);
  EXPECT_EQ(ticks.ticksRun(), 30U);
  // A new start counts from the beginning again.
  ticks.setTickStep([&] { ++steps; });
  ticks.startTicks();
  ASSERT_TRUE(eventually([&] { return steps >= 35; }));
  ticks.stopTicks();
}

TEST(TickThread, StopTicksReturnsOnlyOnceTheStepInProgressHasEnded) {
  TickThread ticks;
  std::atomic<bool> inStep{false};
  std::atomic<int> steps{0};
  ticks.setTickStep([&] {
    inStep = true;
    ++steps;
    std::this_thread::sleep_for(30ms);
    inStep = false;
  });
  ticks.startTicks();
  ASSERT_TRUE(eventually([&] { return inStep.load(); }));
  ticks.stopTicks();
  EXPECT_FALSE(inStep);
  const int after = steps;
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(steps, after);
}

}  // namespace
}  // namespace duskave
