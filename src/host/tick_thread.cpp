#include "host/tick_thread.h"

#include "console/music_notation.h"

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

// The due time of the tick step in progress on this thread.
thread_local std::optional<std::chrono::steady_clock::time_point> stepDue;

}  // namespace

std::optional<std::chrono::steady_clock::time_point> tickStepDue() { return stepDue; }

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

void TickThread::setTickStep(std::function<void()> step) {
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
    origin_ = std::chrono::steady_clock::now();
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

std::uint64_t TickThread::ticksRun() const {
  std::lock_guard lock(mutex_);
  return ticksRun_;
}

void TickThread::run() {
  std::unique_lock lock(mutex_);
  while (!quit_) {
    if (!started_) {
      wake_.wait(lock, [this] { return quit_ || started_; });
      continue;
    }
    const std::uint64_t epoch = epoch_;
    const auto deadline = origin_ + tickOffset(ticksRun_ + 1);
    wake_.wait_until(lock, deadline, [&] { return quit_ || !started_ || epoch_ != epoch; });
    if (quit_ || !started_ || epoch_ != epoch) continue;
    if (std::chrono::steady_clock::now() < deadline) continue;  // woken early
    ++ticksRun_;
    if (!step_) continue;
    inStep_ = true;
    lock.unlock();
    stepDue = deadline;
    step_();
    stepDue.reset();
    lock.lock();
    inStep_ = false;
    wake_.notify_all();
  }
}

std::unique_ptr<TickSource> makeHostTickSource() { return std::make_unique<TickThread>(); }

}  // namespace duskave
