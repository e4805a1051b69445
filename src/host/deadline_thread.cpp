#include "host/deadline_thread.h"

namespace duskave {

DeadlineThread::DeadlineThread() : thread_([this] { run(); }) {}

DeadlineThread::~DeadlineThread() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void DeadlineThread::setStep(std::function<void()> step) {
  std::unique_lock lock(mutex_);
  stepDone_.wait(lock, [this] { return !inStep_; });
  step_ = std::move(step);
}

void DeadlineThread::runAt(Clock::time_point deadline) {
  {
    std::lock_guard lock(mutex_);
    if (deadline_ && *deadline_ <= deadline) return;
    deadline_ = deadline;
  }
  wake_.notify_one();
}

void DeadlineThread::run() {
  std::unique_lock lock(mutex_);
  while (!quit_) {
    if (!deadline_) {
      wake_.wait(lock);
      continue;
    }
    if (Clock::now() < *deadline_) {
      wake_.wait_until(lock, *deadline_);
      continue;
    }
    deadline_.reset();
    if (!step_) continue;
    // The step runs without the lock, so that a deadline can be set meanwhile; setStep waits
    // for it before it changes the step.
    inStep_ = true;
    lock.unlock();
    step_();
    lock.lock();
    inStep_ = false;
    stepDone_.notify_all();
  }
}

}  // namespace duskave
