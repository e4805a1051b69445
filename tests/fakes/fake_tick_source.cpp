#include "fakes/fake_tick_source.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "support/failing_allocator.h"

namespace duskave::testing {

namespace {
constexpr auto kPatience = std::chrono::seconds(5);
// The made-up moment of tick n: n tick periods after the steady clock's epoch.
std::chrono::steady_clock::time_point dueAt(std::uint64_t tick) {
  return std::chrono::steady_clock::time_point{} + std::chrono::microseconds(tick * 1716);
}
}  // namespace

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

void FakeTickSource::setTickStep(TickStep step) {
  std::unique_lock lock(mutex_);
  if (std::this_thread::get_id() != worker_.get_id()) {
    changed_.wait(lock, [this] { return !inStep_; });
  }
  step_ = std::move(step);
}

void FakeTickSource::startTicks() {
  {
    std::lock_guard lock(mutex_);
    {
      UncountedAllocations bookkeeping;
      startSites_.push_back(currentCallSite());
    }
    if (failStartIn_ && currentCallSite() == *failStartIn_) {
      failStartIn_.reset();
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                              "no thread for the ticks");
    }
    if (started_) return;
    started_ = true;
    ++starts_;
    lastStep_ = ticks_;
    nextStep_ = ticks_ + 1;
    stepNow_ = false;
  }
  changed_.notify_all();
}

void FakeTickSource::stopTicks() {
  std::unique_lock lock(mutex_);
  started_ = false;
  changed_.notify_all();
  if (std::this_thread::get_id() != worker_.get_id()) {
    changed_.wait(lock, [this] { return !inStep_; });
  }
}

void FakeTickSource::stepNow() {
  {
    std::lock_guard lock(mutex_);
    if (!started_) return;
    stepNow_ = true;
  }
  changed_.notify_all();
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
  return changed_.wait_for(lock, kPatience,
                           [&] { return ticks_ >= tick && !inStep_ && !stepDue(); });
}

bool FakeTickSource::waitForStarts(int starts) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, kPatience, [&] { return starts_ >= starts; });
}

std::uint64_t FakeTickSource::ticks() const {
  std::lock_guard lock(mutex_);
  return inStep_ && std::this_thread::get_id() == worker_.get_id() ? stepTick_ : ticks_;
}

void FakeTickSource::failStartIn(CallSite site) {
  std::lock_guard lock(mutex_);
  failStartIn_ = site;
}

std::vector<CallSite> FakeTickSource::startSites() const {
  std::lock_guard lock(mutex_);
  return startSites_;
}

int FakeTickSource::starts() const {
  std::lock_guard lock(mutex_);
  return starts_;
}

bool FakeTickSource::started() const {
  std::lock_guard lock(mutex_);
  return started_;
}

std::uint64_t FakeTickSource::steps() const {
  std::lock_guard lock(mutex_);
  return steps_;
}

bool FakeTickSource::stepDue() const {
  return started_ && step_ && (stepNow_ || nextStep_ <= ticks_);
}

void FakeTickSource::run() {
  std::unique_lock lock(mutex_);
  while (true) {
    // Without a pace the ticks are counted only up to a step that waits for them, as the host's
    // tick thread sleeps while no step is due: counted on with nothing to wait for, they would
    // hold the lock for good, and a stop from another thread (stopTunes after a step that raced
    // with it and asked for none) would never get in.
    changed_.wait(lock, [this] {
      return quit_ || stepDue() ||
             (started_ && step_ && ticks_ < hold_ && (pace_.count() > 0 || nextStep_ != kNoHold));
    });
    if (quit_) return;
    if (!stepDue()) {
      if (pace_.count() > 0) {
        // The next tick, a pace after this one.
        if (changed_.wait_for(lock, pace_, [this] { return quit_; })) return;
        if (started_ && ticks_ < hold_) ++ticks_;
      } else {
        // Without a pace, straight on to the tick the step waits for (or the hold).
        ticks_ = std::min(nextStep_, hold_);
      }
      changed_.notify_all();
      continue;
    }
    // The tick the step asked for, or, asked to run early, the one it last ran for.
    stepTick_ = nextStep_ <= ticks_ ? nextStep_ : lastStep_;
    const TicksPassed passed{static_cast<std::uint32_t>(stepTick_ - lastStep_), dueAt(stepTick_)};
    lastStep_ = stepTick_;
    nextStep_ = kNoHold;
    stepNow_ = false;
    ++steps_;
    const int start = starts_;
    inStep_ = true;
    lock.unlock();
    const std::uint32_t next = step_(passed);
    lock.lock();
    inStep_ = false;
    // A stop or a new start made meanwhile (the step may stop the ticks itself) keeps its own.
    if (started_ && starts_ == start && next != 0) nextStep_ = stepTick_ + next;
    changed_.notify_all();
  }
}

}  // namespace duskave::testing
