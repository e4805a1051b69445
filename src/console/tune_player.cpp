#include "console/tune_player.h"

namespace duskave {

TunePlayer::TunePlayer(ToneGenerator& tone, TickSource& ticks) : tone_(tone), ticks_(ticks) {
  ticks_.setTickStep([this] { tickStep(); });
}

TunePlayer::~TunePlayer() {
  stopTunes();
  ticks_.setTickStep({});
}

bool TunePlayer::pushEntry(const QueueEntry& entry) {
  if (!noteQueue.push(entry)) return false;
  if (entry.kind == 1) ++notesWaiting;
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
    if (command.entries[i].kind == 1) queuedNote = true;
  }
  silencePending_ = false;
  return true;
}

bool TunePlayer::busy() const { return notesWaiting >= 2 || ticksLeft >= 2; }

template <typename Condition>
bool TunePlayer::waitFor(std::unique_lock<std::mutex>& lock, Condition condition) {
  changed_.wait(lock, [&] { return interrupted_ || condition(); });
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
      if (!waitFor(lock, [this] { return !noteQueue.full() || !running_; })) return;
    }
  }

  std::unique_lock lock(mutex_);
  if (queuedNote) startEngine();
  if (settings_.playMode == PlayMode::kBackground) return;
  while (busy()) {
    // Notes waiting with the engine stopped (left by a text that failed) would never start.
    if (!running_) startEngine();
    if (!waitFor(lock, [this] { return !busy() || !running_; })) return;
  }
}

void TunePlayer::tickStep() {
  std::lock_guard lock(mutex_);
  if (!running_) return;  // a tick that raced with stopTunes
  if (ticksLeft > 0) {
    --ticksLeft;
    if (ticksLeft > 0) {
      if (ticksLeft == 1) changed_.notify_all();
      return;
    }
  }
  QueueEntry entry;
  if (!noteQueue.pop(entry)) {
    tone_.speakerOff();
    ticks_.stopTicks();
    noteQueue.reset();
    notesWaiting = 0;
    ticksLeft = 0;
    running_ = false;
    changed_.notify_all();
    return;
  }
  if (entry.kind == 1) --notesWaiting;
  ticksLeft = entry.ticks;
  tone_.setDivisor(entry.divisor);
  changed_.notify_all();
}

void TunePlayer::stopTunes() {
  {
    std::lock_guard lock(mutex_);
    noteQueue.reset();
    notesWaiting = 0;
    ticksLeft = 0;
    silencePending_ = false;
    running_ = false;
    tone_.speakerOff();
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

TunePlayer::State TunePlayer::state() const {
  std::lock_guard lock(mutex_);
  return {noteQueue.usedBytes(), notesWaiting, ticksLeft, running_};
}

}  // namespace duskave
