#include "host/tick_thread.h"

#include <pthread.h>

#include <algorithm>
#include <limits>

namespace duskave {

namespace {

// The deadline of tick n after the origin: n * 2048 / 1193180 s, in whole nanoseconds.
// The fraction is reduced (102400000000 / 59659) so that n may reach 9e7 (about 43 hours).
std::chrono::nanoseconds tickOffset(std::uint64_t n) {
  constexpr std::uint64_t kNumerator = 1'000'000'000ULL * kTimerCountsPerTick / 20;
  constexpr std::uint64_t kDenominator = kTimerClock / 20;
  static_assert(kNumerator * 20 == 1'000'000'000ULL * kTimerCountsPerTick);
  static_assert(kDenominator * 20 == kTimerClock);
  return std::chrono::nanoseconds(static_cast<std::int64_t>(n * kNumerator / kDenominator));
}

// The next tick of a step that asked for none: it sleeps until stepNow, a stop or a start.
constexpr std::uint64_t kUntilWoken = std::numeric_limits<std::uint64_t>::max();

}  // namespace

TickThread::TickThread() = default;

TickThread::~TickThread() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
    started_ = false;
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
}

void TickThread::startWorker() {
  // Made outside the lock; the thread waits for it before anything else.
  std::thread worker([this] { run(); });
  std::lock_guard lock(mutex_);
  worker_ = std::move(worker);
}

void TickThread::setTickStep(TickStep step) {
  std::unique_lock lock(mutex_);
  if (std::this_thread::get_id() != worker_.get_id()) {
    wake_.wait(lock, [this] { return !inStep_; });
  }
  step_ = std::move(step);
}

void TickThread::startTicks() {
  bool needsWorker;
  {
    std::lock_guard lock(mutex_);
    needsWorker = !worker_.joinable();
  }
  if (needsWorker) startWorker();
  {
    std::lock_guard lock(mutex_);
    if (started_) return;
    started_ = true;
    ++epoch_;
    ticksRun_ = 0;
    nextTick_ = 1;
    stepNow_ = false;
    origin_ = std::chrono::steady_clock::now();
    lastAwake_ = origin_;
  }
  wake_.notify_all();
}

void TickThread::stopTicks() {
  std::unique_lock lock(mutex_);
  started_ = false;
  wake_.notify_all();
  if (std::this_thread::get_id() != worker_.get_id()) {
    wake_.wait(lock, [this] { return !inStep_; });
  }
}

void TickThread::stepNow() {
  {
    std::lock_guard lock(mutex_);
    if (!started_) return;
    stepNow_ = true;
  }
  wake_.notify_all();
}

void TickThread::run() {
  // Named for the process's thread list (top -H, /proc): the clock's wake-ups show there.
  pthread_setname_np(pthread_self(), "duskave-ticks");
  std::unique_lock lock(mutex_);
  while (!quit_) {
    if (!started_) {
      wake_.wait(lock, [this] { return quit_ || started_; });
      continue;
    }
    const std::uint64_t epoch = epoch_;
    auto woken = [&] { return quit_ || !started_ || epoch_ != epoch || stepNow_; };
    std::uint64_t tick = nextTick_;
    if (tick == kUntilWoken) {
      wake_.wait(lock, woken);
      lastAwake_ = std::chrono::steady_clock::now();
    } else {
      // Up to the tick, but no longer than the watch allows.
      const auto asked = std::min(origin_ + tickOffset(tick), lastAwake_ + kWatchInterval);
      wake_.wait_until(lock, asked, woken);
      if (quit_ || !started_ || epoch_ != epoch) continue;
      skipTimeNotRun(asked);
    }
    if (quit_ || !started_ || epoch_ != epoch) continue;
    if (tick == kUntilWoken || std::chrono::steady_clock::now() < origin_ + tickOffset(tick)) {
      if (!stepNow_) continue;  // woken early for nothing, or only to watch
      tick = ticksRun_;         // early: no tick has passed for the step
    }
    stepNow_ = false;
    const TicksPassed passed{static_cast<std::uint32_t>(tick - ticksRun_),
                             origin_ + tickOffset(tick)};
    ticksRun_ = tick;
    nextTick_ = kUntilWoken;
    if (!step_) continue;
    inStep_ = true;
    lock.unlock();
    const std::uint32_t next = step_(passed);
    lock.lock();
    inStep_ = false;
    lastAwake_ = std::chrono::steady_clock::now();
    // A stop or a new start made meanwhile (the step may stop the ticks itself) keeps its own.
    if (started_ && epoch_ == epoch && next != 0) nextTick_ = tick + next;
    wake_.notify_all();
  }
}

void TickThread::skipTimeNotRun(std::chrono::steady_clock::time_point asked) {
  const auto now = std::chrono::steady_clock::now();
  if (now - asked > kStoppedAfter) {
    // It stopped somewhere between its last wake-up and the time it asked for: the middle.
    const auto stopped = lastAwake_ + (asked - lastAwake_) / 2;
    origin_ += now - stopped;
  }
  lastAwake_ = now;
}

std::unique_ptr<TickSource> makeHostTickSource() { return std::make_unique<TickThread>(); }

}  // namespace duskave
