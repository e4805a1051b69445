#include "host/deadline_thread.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>

#include "support/eventually.h"

namespace duskave {
namespace {

using namespace std::chrono_literals;
using Clock = DeadlineTimer::Clock;
using testing::eventually;

// The ids of the process's threads.
std::set<int> threadIds() {
  std::set<int> ids;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    ids.insert(std::stoi(entry.path().filename().string()));
  }
  return ids;
}

// The one thread that is there now and was not among `before`: the one a timer just made.
int newThread(const std::set<int>& before) {
  int made = 0;
  for (int id : threadIds()) {
    if (!before.contains(id)) {
      EXPECT_EQ(made, 0) << "more than one new thread";
      made = id;
    }
  }
  EXPECT_NE(made, 0) << "no new thread";
  return made;
}

// Whether the thread sleeps, as the kernel tells it: the state letter after the name in
// parentheses, S for a wait that a wake-up ends. While the test holds nothing that the timer's
// thread takes, the timer's thread sleeps only in its wait for a deadline.
bool sleeps(int thread) {
  std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t nameEnd = text.rfind(')');
  return nameEnd != std::string::npos && nameEnd + 2 < text.size() && text[nameEnd + 2] == 'S';
}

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
  const std::set<int> threads = threadIds();
  DeadlineThread timer;
  const int thread = newThread(threads);
  std::atomic<int> runs{0};
  timer.setStep([&] { ++runs; });
  ASSERT_TRUE(eventually([&] { return sleeps(thread); }));  // it has started and waits
  long before = othersWaits();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(othersWaits() - before, 0);

  before = othersWaits();
  timer.runAt(Clock::now() + 20ms);
  ASSERT_TRUE(eventually([&] { return runs == 1; }));
  ASSERT_TRUE(eventually([&] { return sleeps(thread); }));  // waits again after the step
  // Woken to learn the deadline, then at it.
  EXPECT_LE(othersWaits() - before, 3);
}

TEST(DeadlineThread, ClearingTheStepWaitsForTheStepInProgress) {
  const std::set<int> threads = threadIds();
  DeadlineThread timer;
  const int thread = newThread(threads);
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
  // No step: a deadline runs nothing. Woken by it, the thread sleeps again once it has taken
  // the deadline.
  timer.runAt(Clock::now());
  ASSERT_TRUE(eventually([&] { return sleeps(thread); }));
  EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace duskave
