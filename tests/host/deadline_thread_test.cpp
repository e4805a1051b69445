#include "host/deadline_thread.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/eventually.h"

namespace duskave {
namespace {

using namespace std::chrono_literals;
using Clock = DeadlineTimer::Clock;
using testing::eventually;

// The times the process's other threads have given up the processor to wait.
long othersWaits() {
  rusage all{};
  rusage mine{};
  ::getrusage(RUSAGE_SELF, &all);
  ::getrusage(RUSAGE_THREAD, &mine);
  return all.ru_nvcsw - mine.ru_nvcsw;
}

TEST(DeadlineThread, RunsTheStepOnceWhenTheEarliestDeadlineHasPassed) {
  DeadlineThread timer;
  std::atomic<int> runs{0};
  std::atomic<Clock::rep> ranAt{0};
  timer.setStep([&] {
    ranAt = Clock::now().time_since_epoch().count();
    ++runs;
  });
  const auto start = Clock::now();
  timer.runAt(start + 300ms);
  timer.runAt(start + 60ms);   // earlier: it counts
  timer.runAt(start + 200ms);  // later than the one set: changes nothing
  ASSERT_TRUE(eventually([&] { return runs == 1; }));
  EXPECT_GE(Clock::time_point(Clock::duration(ranAt.load())) - start, 60ms);
  std::this_thread::sleep_until(start + 400ms);
  EXPECT_EQ(runs, 1);
  // A deadline that has passed already runs at once.
  timer.runAt(Clock::now() - 1s);
  EXPECT_TRUE(eventually([&] { return runs == 2; }));
}

TEST(DeadlineThread, SleepsWhileNothingIsDueAndWakesOnlyForADeadline) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the thread sanitizer's own thread wakes every 100 ms";
#endif
  DeadlineThread timer;
  std::atomic<int> runs{0};
  timer.setStep([&] { ++runs; });
  std::this_thread::sleep_for(50ms);  // the thread has started and waits
  long before = othersWaits();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(othersWaits() - before, 0);

  before = othersWaits();
  timer.runAt(Clock::now() + 20ms);
  ASSERT_TRUE(eventually([&] { return runs == 1; }));
  std::this_thread::sleep_for(20ms);
  // Woken to learn the deadline, then at it.
  EXPECT_LE(othersWaits() - before, 3);
}

TEST(DeadlineThread, ClearingTheStepWaitsForTheStepInProgress) {
  DeadlineThread timer;
  std::atomic<bool> inStep{false};
  std::atomic<int> runs{0};
  timer.setStep([&] {
    inStep = true;
    std::this_thread::sleep_for(50ms);
    ++runs;
    inStep = false;
  });
  timer.runAt(Clock::now());
  ASSERT_TRUE(eventually([&] { return inStep.load(); }));
  timer.setStep({});
  EXPECT_FALSE(inStep);
  EXPECT_EQ(runs, 1);
  // No step: a deadline runs nothing.
  timer.runAt(Clock::now());
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace duskave
