/*
 * Runs the tick step on a worker thread that sleeps until ticks are started, a step is set and the
 * count is below the hold. One mutex guards the state and one condition variable announces its
 * changes to the worker and to waiting tests.
 */
#include "support/fake_tick_source.h"

#include <chrono>

namespace duskave::testing {

namespace {
constexpr auto kPatience = std::chrono::seconds(5);
}

// worker_ is the last member, so the state its thread uses is already initialised when it starts.
FakeTickSource::FakeTickSource(std::chrono::microseconds pace)
    : pace_(pace), worker_([this] { run(); }) {}

FakeTickSource::~FakeTickSource() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  changed_.notify_all();
  worker_.join();
}

void FakeTickSource::setTickStep(std::function<void()> step) {
  std::unique_lock lock(mutex_);
  // A step calling this from the worker must not wait for its own end, which would never come.
  if (std::this_thread::get_id() != worker_.get_id()) {
    changed_.wait(lock, [this] { return !inStep_; });
  }
  step_ = std::move(step);
}

void FakeTickSource::startTicks() {
  {
    std::lock_guard lock(mutex_);
    if (started_) return;
    started_ = true;
    ++starts_;
  }
  changed_.notify_all();
}

void FakeTickSource::stopTicks() {
  std::unique_lock lock(mutex_);
  started_ = false;
  changed_.notify_all();
  if (std::this_thread::get_id() != worker_.get_id()) {
    // On return to another thread, no step is still running.
    changed_.wait(lock, [this] { return !inStep_; });
  }
}

void FakeTickSource::holdAt(std::uint64_t tick) {
  {
    std::lock_guard lock(mutex_);
    hold_ = tick;
  }
  changed_.notify_all();
}

bool FakeTickSource::waitForTick(std::uint64_t tick) {
  std::unique_lock lock(mutex_);
  // Also waits for the step to end, so that its effects can be examined.
  return changed_.wait_for(lock, kPatience, [&] { return ticks_ >= tick && !inStep_; });
}

bool FakeTickSource::waitForStarts(int starts) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, kPatience, [&] { return starts_ >= starts; });
}

std::uint64_t FakeTickSource::ticks() const {
  std::lock_guard lock(mutex_);
  return ticks_;
}

int FakeTickSource::starts() const {
  std::lock_guard lock(mutex_);
  return starts_;
}

bool FakeTickSource::started() const {
  std::lock_guard lock(mutex_);
  return started_;
}

void FakeTickSource::run() {
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [this] { return quit_ || (started_ && ticks_ < hold_ && step_); });
    if (quit_) return;
    // Raised before the step, so that ticks() called inside it gives the running tick's number.
    ++ticks_;
    inStep_ = true;
    // The step runs unlocked because it may call back into this object.
    lock.unlock();
    step_();
    lock.lock();
    inStep_ = false;
    changed_.notify_all();
    // A wait instead of a sleep, so that quitting cuts the pace short.
    if (pace_.count() > 0) changed_.wait_for(lock, pace_, [this] { return quit_; });
  }
}

}  // namespace duskave::testing
