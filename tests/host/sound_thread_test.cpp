#include "host/sound_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/termination.h"
#include "support/eventually.h"

namespace duskave {
namespace {

using namespace std::chrono_literals;
using Clock = SoundWorker::Clock;

// The runs of a step as it saw them. Shared with the step, which may outlive the test's
// worker when it is left behind.
struct Runs {
  std::mutex mutex;
  std::vector<SoundWorker::StepRun> runs;
  std::string threadName;

  void add(const SoundWorker::StepRun& run) {
    std::lock_guard lock(mutex);
    if (runs.empty()) {
      char name[16] = {};
      pthread_getname_np(pthread_self(), name, sizeof name);
      threadName = name;
    }
    runs.push_back(run);
  }
  std::size_t count() {
    std::lock_guard lock(mutex);
    return runs.size();
  }
  SoundWorker::StepRun at(std::size_t i) {
    std::lock_guard lock(mutex);
    return runs.at(i);
  }
};

TEST(SoundThread, TheStepRunsAtOnceWhenWokenAndAtTheMomentItNamedThenALastTime) {
  auto runs = std::make_shared<Runs>();
  {
    SoundThread worker;
    const auto started = worker.now();
    ASSERT_TRUE(worker.start([runs](const SoundWorker::StepRun& run) {
      runs->add(run);
      // The second run asks for a third 30 ms later; the others wait to be woken.
      return runs->count() == 2 ? std::optional(run.now + 30ms) : std::nullopt;
    }));
    ASSERT_TRUE(testing::eventually([&] { return runs->count() == 1; }));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(runs->count(), 1U);  // asleep until woken
    worker.wake();
    ASSERT_TRUE(testing::eventually([&] { return runs->count() == 3; }));
    EXPECT_GE(runs->at(2).now - runs->at(1).now, 30ms);
    EXPECT_GE(runs->at(0).now, started);
    worker.end();
    ASSERT_EQ(runs->count(), 4U);
  }
  EXPECT_EQ(runs->threadName, "duskave-sound");
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_FALSE(runs->at(i).lateBefore) << i;
    EXPECT_EQ(runs->at(i).last, i == 3) << i;
  }
}

TEST(SoundThread, ARunThatTookLongerThanTheBoundIsToldToTheNextRun) {
  auto runs = std::make_shared<Runs>();
  SoundThread worker;
  ASSERT_TRUE(
      worker.start([runs](const SoundWorker::StepRun& run) -> std::optional<Clock::time_point> {
        runs->add(run);
        if (runs->count() == 1) {
          std::this_thread::sleep_for(SoundThread::kCallBound + 100ms);
          return run.now;  // again at once
        }
        return std::nullopt;
      }));
  ASSERT_TRUE(testing::eventually([&] { return runs->count() == 2; }, 10s));
  EXPECT_TRUE(runs->at(1).lateBefore);
  worker.end();
  EXPECT_FALSE(runs->at(2).lateBefore);  // the run before it was quick
}

// A step that waits in a device that never answers: end() returns within its bound and leaves
// the thread behind, which keeps its step and runs it a last time once the wait is over.
TEST(SoundThread, EndLeavesAStepThatDoesNotReturnBehindAndItsLastRunComesWhenItReturns) {
  auto runs = std::make_shared<Runs>();
  auto release = std::make_shared<std::promise<void>>();
  std::shared_future<void> released = release->get_future().share();
  Clock::duration took{};
  {
    SoundThread worker;
    ASSERT_TRUE(worker.start([runs, released](const SoundWorker::StepRun& run) {
      runs->add(run);
      if (!run.last) released.wait();
      return std::optional<Clock::time_point>();
    }));
    ASSERT_TRUE(testing::eventually([&] { return runs->count() == 1; }));
    const auto before = Clock::now();
    worker.end();
    took = Clock::now() - before;
  }
  EXPECT_GE(took, SoundThread::kEndBound - 5ms);
  EXPECT_LT(took, SoundThread::kEndBound + 400ms);
  EXPECT_EQ(runs->count(), 1U);
  release->set_value();
  ASSERT_TRUE(testing::eventually([&] { return runs->count() == 2; }));
  EXPECT_TRUE(runs->at(1).last);
}

// A termination request cuts end()'s wait short, and with one pending end() does not wait at
// all. A request stays pending for the rest of the process: the case runs in a child, which
// tells by its exit code what it saw.
void endWithATerminationRequest() {
  std::promise<void> never;
  const std::shared_future<void> forever = never.get_future().share();
  const auto stuck = [forever](const SoundWorker::StepRun& run) {
    if (!run.last) forever.wait();
    return std::optional<Clock::time_point>();
  };
  SoundThread first;
  if (!first.start(stuck)) std::_Exit(1);
  std::thread requester([] {
    std::this_thread::sleep_for(100ms);
    requestTermination(SIGTERM);
  });
  auto before = Clock::now();
  first.end();
  const auto cut = Clock::now() - before;
  requester.join();
  if (cut > SoundThread::kEndBound - 150ms) std::_Exit(2);

  SoundThread second;
  if (!second.start(stuck)) std::_Exit(3);
  before = Clock::now();
  second.end();
  std::_Exit(Clock::now() - before < 100ms ? 0 : 4);
}

TEST(SoundThread, ATerminationRequestEndsTheWaitOfEnd) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(endWithATerminationRequest(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace duskave
