#include "host/tick_thread.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "support/eventually.h"

namespace duskave {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using Clock = std::chrono::steady_clock;

constexpr double kTickSeconds = 2048.0 / 1193180;

double secondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

TEST(TickThread, RunsTheStepAtEveryTickItAsksForUntilTheStepItselfStopsTheTicks) {
  TickThread ticks;
  std::atomic<int> steps{0};
  ticks.setTickStep([&](const TicksPassed& passed) -> std::uint32_t {
    EXPECT_EQ(passed.count, 1U);
    if (++steps == 30) ticks.stopTicks();
    return 1;
  });
  ticks.startTicks();
  ASSERT_TRUE(eventually([&] { return steps == 30; }));
  std::this_thread::sleep_for(20ms);  // about 12 tick periods
  EXPECT_EQ(steps, 30);
  // A new start counts from the beginning again.
  ticks.setTickStep([&](const TicksPassed&) -> std::uint32_t {
    ++steps;
    return 1;
  });
  ticks.startTicks();
  ASSERT_TRUE(eventually([&] { return steps >= 35; }));
  ticks.stopTicks();
}

TEST(TickThread, StopTicksReturnsOnlyOnceTheStepInProgressHasEnded) {
  TickThread ticks;
  std::atomic<bool> inStep{false};
  std::atomic<int> steps{0};
  ticks.setTickStep([&](const TicksPassed&) -> std::uint32_t {
    inStep = true;
    ++steps;
    std::this_thread::sleep_for(30ms);
    inStep = false;
    return 1;
  });
  ticks.startTicks();
  ASSERT_TRUE(eventually([&] { return inStep.load(); }));
  ticks.stopTicks();
  EXPECT_FALSE(inStep);
  const int after = steps;
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(steps, after);
}

// The steps of one start: what each was told, and when it ran.
struct StepLog {
  std::mutex mutex;
  std::vector<TicksPassed> passed;
  std::vector<Clock::time_point> ran;

  void add(const TicksPassed& ticks) {
    std::lock_guard lock(mutex);
    passed.push_back(ticks);
    ran.push_back(Clock::now());
  }
  std::size_t size() {
    std::lock_guard lock(mutex);
    return passed.size();
  }
};

TEST(TickThread, EachStepRunsAtTheTickItAskedForAndKnowsThatTicksMoment) {
  // Ask for 1, 40, 3 and 150 ticks in turn, the third step running 10 ms late: every step is
  // due 2048 / 1193180 s a tick from the start, counted exactly, however late the one before.
  const std::vector<std::uint32_t> asked{1, 40, 3, 150, 1};
  TickThread ticks;
  StepLog log;
  std::atomic<bool> done{false};
  ticks.setTickStep([&](const TicksPassed& passed) -> std::uint32_t {
    log.add(passed);
    const std::size_t n = log.size();
    if (n == 3) std::this_thread::sleep_for(10ms);
    if (n == asked.size() + 1) {
      ticks.stopTicks();
      done = true;
      return 0;
    }
    return asked[n - 1];
  });
  const Clock::time_point before = Clock::now();
  ticks.startTicks();
  const Clock::time_point after = Clock::now();
  ASSERT_TRUE(eventually([&] { return done.load(); }));
  std::lock_guard lock(log.mutex);
  ASSERT_EQ(log.passed.size(), asked.size() + 1);
  std::uint64_t tick = 0;
  for (std::size_t i = 0; i < log.passed.size(); ++i) {
    SCOPED_TRACE(i);
    const std::uint32_t expected = i == 0 ? 1 : asked[i - 1];
    EXPECT_EQ(log.passed[i].count, expected);
    tick += expected;
    // Due at the tick's own moment from the start (the start lies between before and after),
    // to the nanosecond's rounding; run no earlier than that.
    const double dueSeconds = static_cast<double>(tick) * kTickSeconds;
    EXPECT_GE(secondsBetween(before, log.passed[i].due), dueSeconds - 1e-8);
    EXPECT_LE(secondsBetween(after, log.passed[i].due), dueSeconds + 1e-8);
    EXPECT_GE(log.ran[i], log.passed[i].due);
  }
}

TEST(TickThread, StepNowRunsTheStepEarlyAndItsNewAnswerHolds) {
  // The first step asks for no tick: the thread sleeps until stepNow. That run early passes no
  // tick and asks for 5, which then come at their own moment.
  TickThread ticks;
  StepLog log;
  std::atomic<bool> done{false};
  ticks.setTickStep([&](const TicksPassed& passed) -> std::uint32_t {
    log.add(passed);
    switch (log.size()) {
      case 1:
        return 0;
      case 2:
        return 5;
      default:
        ticks.stopTicks();
        done = true;
        return 0;
    }
  });
  ticks.stepNow();  // not started: nothing
  ticks.startTicks();
  ASSERT_TRUE(eventually([&] { return log.size() == 1; }));
  std::this_thread::sleep_for(30ms);  // about 17 ticks, for which the step asked nothing
  EXPECT_EQ(log.size(), 1U);
  ticks.stepNow();
  ASSERT_TRUE(eventually([&] { return done.load(); }));
  std::lock_guard lock(log.mutex);
  ASSERT_EQ(log.passed.size(), 3U);
  EXPECT_EQ(log.passed[0].count, 1U);
  EXPECT_EQ(log.passed[1].count, 0U);  // early: the engine stands where its last run left it
  EXPECT_EQ(log.passed[1].due, log.passed[0].due);
  EXPECT_EQ(log.passed[2].count, 5U);
  EXPECT_NEAR(secondsBetween(log.passed[0].due, log.passed[2].due), 5 * kTickSeconds, 1e-8);
}

TEST(TickThread, TimeTheProcessSpentStoppedIsNotPlayed) {
  // In a child process, which the test stops (SIGSTOP) for half a second and continues: the
  // step asks for 10 ticks at a time until about 1.5 s of ticks have run. They end later than
  // their own time by the time the child was stopped, give or take half the watch's interval
  // and what the machine adds; without it they would end on time, the stop's ticks skipped.
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ends[0]);
    TickThread ticks;
    std::atomic<std::uint64_t> run{0};
    std::atomic<bool> done{false};
    ticks.setTickStep([&](const TicksPassed& passed) -> std::uint32_t {
      run += passed.count;
      if (run < 874) return 10;
      done = true;
      ticks.stopTicks();
      return 0;
    });
    const Clock::time_point start = Clock::now();
    ticks.startTicks();
    while (!done) std::this_thread::sleep_for(1ms);
    const double result[2] = {secondsBetween(start, Clock::now()), static_cast<double>(run)};
    const bool written = ::write(ends[1], result, sizeof result) == sizeof result;
    ::_exit(written ? 0 : 1);
  }
  ::close(ends[1]);
  std::this_thread::sleep_for(300ms);
  const Clock::time_point stopped = Clock::now();
  ::kill(child, SIGSTOP);
  std::this_thread::sleep_for(500ms);
  ::kill(child, SIGCONT);
  const Clock::time_point continued = Clock::now();
  double result[2] = {0, 0};
  const ssize_t got = ::read(ends[0], result, sizeof result);
  ::close(ends[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_EQ(got, static_cast<ssize_t>(sizeof result));
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const double played = result[0] - secondsBetween(stopped, continued);
  EXPECT_NEAR(played, result[1] * kTickSeconds, 0.04) << result[0] << " s in all";
}

}  // namespace
}  // namespace duskave
