#include "host/sound_thread.h"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <utility>

#include "base/termination.h"

namespace duskave {

struct SoundThread::State {
  std::mutex mutex;
  std::condition_variable changed;  // woken, ending, ended; and a termination request
  Step step;
  bool woken = false;
  bool ending = false;
  bool ended = false;
  bool inStep = false;
  Clock::time_point stepStarted;  // of the run in progress

  void run();
  std::optional<Clock::time_point> runStep(std::unique_lock<std::mutex>& lock, bool& late,
                                           bool last);
};

void SoundThread::State::run() {
  pthread_setname_np(pthread_self(), "duskave-sound");
  std::unique_lock lock(mutex);
  std::optional<Clock::time_point> next = Clock::now();  // the first run at once
  bool late = false;
  while (!ending) {
    if (!woken) {
      const auto due = [this] { return ending || woken; };
      if (next) {
        changed.wait_until(lock, *next, due);
      } else {
        changed.wait(lock, due);
      }
      if (ending) break;
      if (!woken && Clock::now() < *next) continue;  // woken early for nothing
    }
    woken = false;
    next = runStep(lock, late, false);
  }
  runStep(lock, late, true);
  ended = true;
  changed.notify_all();
}

std::optional<SoundWorker::Clock::time_point> SoundThread::State::runStep(
    std::unique_lock<std::mutex>& lock, bool& late, bool last) {
  inStep = true;
  stepStarted = Clock::now();
  const StepRun run{stepStarted, late, last};
  lock.unlock();
  const std::optional<Clock::time_point> next = step(run);
  lock.lock();
  inStep = false;
  late = Clock::now() - run.now > kCallBound;
  return next;
}

SoundThread::SoundThread() = default;

SoundThread::~SoundThread() { end(); }

SoundWorker::Clock::time_point SoundThread::now() const { return Clock::now(); }

bool SoundThread::start(Step step) {
  if (state_) return false;
  try {
    state_ = std::make_shared<State>();
    state_->step = std::move(step);
    thread_ = std::thread([state = state_] { state->run(); });
    return true;
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
  // No thread: the step is let go of here, and never runs.
  if (state_) state_->step = {};
  return false;
}

void SoundThread::wake() {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mutex);
    state_->woken = true;
  }
  state_->changed.notify_all();
}

void SoundThread::end() {
  if (!thread_.joinable()) return;
  const Clock::time_point called = Clock::now();
  State& state = *state_;
  // A termination request wakes the wait below, from the signal watcher's thread. Made before
  // the lock is taken: a request already pending makes its call at once, which takes the lock.
  const TerminationWake cut([&state] {
    { std::lock_guard lock(state.mutex); }
    state.changed.notify_all();
  });
  bool ended;
  {
    std::unique_lock lock(state.mutex);
    state.ending = true;
    state.changed.notify_all();
    while (!state.ended && pendingTermination() == 0) {
      Clock::time_point deadline = called + kEndBound;
      if (state.inStep) deadline = std::min(deadline, state.stepStarted + kCallBound);
      if (Clock::now() >= deadline) break;
      state.changed.wait_until(lock, deadline);
    }
    ended = state.ended;
  }
  if (ended) {
    thread_.join();
  } else {
    thread_.detach();  // left behind, with the state it shares
  }
}

}  // namespace duskave
