#include "host/tick_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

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

TEST(TickThread, EachStepKnowsTheMomentItWasDueOnTheTickClock) {
  EXPECT_FALSE(tickStepDue().has_value());
  TickThread ticks;
  std::vector<std::chrono::steady_clock::time_point> due;
  std::atomic<bool> done{false};
  ticks.setTickStep([&] {
    due.push_back(tickStepDue().value());
    std::this_thread::sleep_for(3ms);  // late for the next tick, which still keeps its moment
    if (due.size() == 5) {
      ticks.stopTicks();
      done = true;
    }
  });
  ticks.startTicks();
  ASSERT_TRUE(eventually([&] { return done.load(); }));
  for (std::size_t i = 1; i < due.size(); ++i) {
    // 2048 / 1193180 s apart, to the nanosecond's rounding.
    EXPECT_NEAR(std::chrono::duration<double>(due[i] - due[i - 1]).count(), 2048.0 / 1193180, 1e-8);
  }
  EXPECT_FALSE(tickStepDue().has_value());
}

}  // namespace
}  // namespace duskave
