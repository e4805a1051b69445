// The sound's worker on Linux: one thread, named "duskave-sound" in the process's thread list
// (top -H, /proc), that sleeps on a condition variable on the monotonic clock between the runs
// of its step. The thread is made at start(), and start() says false when it cannot be had.
//
// Bounds: a run of the step that takes longer than kCallBound (a device that does not answer)
// is late, and the next run is told so. end() waits at most kEndBound from its call, and no
// longer than kCallBound from the start of the run in progress; it does not wait at all once
// the run is ended from outside (a termination request, at once or during the wait). The
// thread's state is shared with it, so a thread left behind keeps its step and what the step
// holds: its step may return at any time later, and the process may end while it waits.
#pragma once

#include <chrono>
#include <memory>
#include <thread>

#include "ports/sound_worker.h"

namespace duskave {

class SoundThread final : public SoundWorker {
 public:
  static constexpr auto kCallBound = std::chrono::seconds(1);
  static constexpr auto kEndBound = std::chrono::milliseconds(500);

  SoundThread();
  // Ends the thread as end() does.
  ~SoundThread() override;
  SoundThread(const SoundThread&) = delete;
  SoundThread& operator=(const SoundThread&) = delete;

  Clock::time_point now() const override;
  bool start(Step step) override;
  void wake() override;
  void end() override;

  struct State;  // what the thread works with, shared with it

 private:
  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace duskave
