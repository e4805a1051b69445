#include "console/tune_player.h"

#include <cstddef>
#include <utility>

namespace duskave {

TunePlayer::TunePlayer(ToneGenerator& tone, TickSource& ticks) : tone_(tone), ticks_(ticks) {
  ticks_.setTickStep([this](const TicksPassed& passed) { return tickStep(passed); });
}

TunePlayer::~TunePlayer() {
  stopTunes();
  ticks_.setTickStep({});
}

bool TunePlayer::pushEntry(const QueueEntry& entry) {
  if (!noteQueue.push(entry)) return false;
  if (entry.kind == QueueEntryKind::kNote) ++notesWaiting;
  return true;
}

bool TunePlayer::queueCommand(const MusicCommand& command, bool& queuedNote) {
  std::size_t first = 0;
  if (silencePending_ && command.entryCount == 2) first = 1;
  for (std::size_t i = first; i < command.entryCount; ++i) {
    if (!pushEntry(command.entries[i])) {
      // The sounding part went in but its silence did not: only the silence is left to do.
      silencePending_ = i == 1;
      return false;
    }
    if (command.entries[i].kind == QueueEntryKind::kNote) queuedNote = true;
  }
  silencePending_ = false;
  return true;
}

bool TunePlayer::busy() const { return notesWaiting >= 2 || ticksLeft >= 2; }

template <typename Condition>
bool TunePlayer::waitFor(std::unique_lock<std::mutex>& lock, bool forEnd, Condition condition) {
  const std::uint32_t busyEnds = busyEnds_;
  if (forEnd && ++endWaiters_ == 1 && notesWaiting <= 1 && ticksLeft >= 2) {
    // The step last named the end of the entry now sounding as its next tick; the tick before
    // it, where busy() ends, comes first now.
    ticks_.stepNow();
  }
  changed_.wait(lock, [&] { return interrupted_ || condition(); });
  // The step where busy() ended has let every wait for it go; one that ended otherwise leaves
  // by itself.
  if (forEnd && busyEnds_ == busyEnds) --endWaiters_;
  return condition();
}

void TunePlayer::startEngine() {
  if (running_) return;
  tone_.speakerOn();
  ticks_.startTicks();
  running_ = true;
}

void TunePlayer::play(std::string_view musicText) {
  std::size_t pos = 0;
  bool queuedNote = false;
  MusicCommand command;
  while (readCommand(musicText, pos, settings_, command)) {
    if (command.entryCount == 0) continue;
    std::unique_lock lock(mutex_);
    while (!queueCommand(command, queuedNote)) {
      // The queue is full: the command is carried out again once the engine has made room.
      // The engine starts here if it is not running: a call that has queued notes starts it
      // at its first full queue, and a full queue with the engine stopped (left so by a text
      // that failed) could never drain.
      startEngine();
      if (!waitFor(lock, false, [this] { return !noteQueue.full() || !running_; })) return;
    }
  }

  std::unique_lock lock(mutex_);
  if (queuedNote) startEngine();
  if (settings_.playMode == PlayMode::kBackground) return;
  // The wait ends at the tick where busy() ends, even when this thread wakes only after the
  // next entry has started and made playback busy again.
  const std::uint32_t busyEnds = busyEnds_;
  auto ended = [this, busyEnds] { return !busy() || busyEnds_ != busyEnds; };
  while (!ended()) {
    // Notes waiting with the engine stopped (left by a text that failed) would never start.
    if (!running_) startEngine();
    if (!waitFor(lock, true, [&] { return ended() || !running_; })) return;
  }
}

std::uint32_t TunePlayer::tickStep(const TicksPassed& ticks) {
  std::lock_guard lock(mutex_);
  if (!running_) return 0;  // a step that raced with stopTunes
  const bool wasFull = noteQueue.full();
  const bool wasBusy = busy();
  if (ticksLeft > ticks.count) {
    // Ticks within the entry now sounding (none at a step run early).
    ticksLeft = static_cast<std::uint16_t>(ticksLeft - ticks.count);
  } else if (ticksLeft > 0 || ticks.count > 0) {
    // The entry now sounding ends at this tick, or, at the first tick, none sounds yet: the
    // next entry starts here.
    ticksLeft = 0;
    QueueEntry entry;
    if (!noteQueue.pop(entry)) {
      tone_.speakerOff(ticks.due);
      ticks_.stopTicks();
      noteQueue.reset();
      notesWaiting = 0;
      running_ = false;
      changed_.notify_all();
      return 0;
    }
    if (entry.kind == QueueEntryKind::kNote) --notesWaiting;
    ticksLeft = entry.ticks;
    tone_.setDivisor(entry.divisor, ticks.due);
  }
  if (wasBusy && !busy()) {
    // Every wait for the end returns: what it waited for has happened at this tick, whatever
    // the next step does before its thread wakes.
    ++busyEnds_;
    endWaiters_ = 0;
    changed_.notify_all();
  } else if (wasFull && !noteQueue.full()) {
    changed_.notify_all();
  }
  return ticksToNextStep();
}

std::uint32_t TunePlayer::ticksToNextStep() const {
  // An entry of no ticks ends at the next tick, like the first tick after the start.
  if (ticksLeft == 0) return 1;
  // With at most one note waiting, busy() ends where the entry now sounding has one tick
  // left: a play that waits for that returns there.
  if (endWaiters_ > 0 && notesWaiting <= 1 && ticksLeft >= 2) return ticksLeft - 1U;
  return ticksLeft;
}

void TunePlayer::stopTunes() {
  {
    std::lock_guard lock(mutex_);
    noteQueue.reset();
    notesWaiting = 0;
    ticksLeft = 0;
    silencePending_ = false;
    running_ = false;
    tone_.speakerOff(std::nullopt);
    changed_.notify_all();
  }
  // Outside the lock: this waits for a tick step in progress, which takes the lock.
  ticks_.stopTicks();
}

void TunePlayer::waitUntilStopped() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !running_ || interrupted_; });
}

void TunePlayer::interrupt() {
  {
    std::lock_guard lock(mutex_);
    interrupted_ = true;
  }
  changed_.notify_all();
}

}  // namespace duskave
