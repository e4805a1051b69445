// TunePlayer: plays texts in the music notation. play() turns each note into note-queue
// entries; the playback engine, driven by the tick source, sounds them one after the other on
// the tone generator. play() in foreground returns while the last note is still to be heard.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string_view>

#include "console/music_notation.h"
#include "console/note_queue.h"
#include "ports/tick_source.h"
#include "ports/tone_generator.h"

namespace duskave {

class TunePlayer {
 public:
  // The generator and the tick source must outlive the player; the player's end stops both.
  TunePlayer(ToneGenerator& tone, TickSource& ticks);
  ~TunePlayer();
  TunePlayer(const TunePlayer&) = delete;
  TunePlayer& operator=(const TunePlayer&) = delete;

  // Plays a music text; raises kIllegalFunctionCall for a text that breaks the notation (the
  // entries queued before the fault stay queued). In background mode returns once the whole
  // text is queued; in foreground mode once at most one note is still to start and the entry
  // now sounding has at most one tick left.
  void play(std::string_view musicText);

  // Silence at once: the queue is dropped, the loudspeaker switched off, the ticks stopped.
  // Safe when nothing plays, and more than once.
  void stopTunes();

  // Returns once the playback engine is not running, or once interrupted.
  void waitUntilStopped();

  // Cuts play's waits short, from any thread: the play that waits returns at once, leaving the
  // rest of its text unqueued, and so does every wait after it, so that a run ended from
  // outside does not wait for its music. What is queued plays on until stopTunes.
  void interrupt();

 private:
  // Queues the command's entries, or the rest of them after a full queue; false when an entry
  // did not fit. Called with mutex_ held.
  bool queueCommand(const MusicCommand& command, bool& queuedNote);
  bool pushEntry(const QueueEntry& entry);
  bool busy() const;
  // Waits on changed_ until the condition holds or play is interrupted; false when
  // interrupted. `forEnd`: the condition can become true at the tick where the entry now
  // sounding has one tick left (busy() ending), which the tick step must then run at.
  template <typename Condition>
  bool waitFor(std::unique_lock<std::mutex>& lock, bool forEnd, Condition condition);
  void startEngine();
  std::uint32_t tickStep(const TicksPassed& ticks);
  // The ticks from the step's tick to the next at which it has something to do.
  std::uint32_t ticksToNextStep() const;

  ToneGenerator& tone_;
  TickSource& ticks_;
  MusicSettings settings_;  // used by play() only, on the calling thread

  // Shared with the tick step, guarded by mutex_.
  std::mutex mutex_;
  // Signalled when a wait's condition can have become true: room in a full queue, busy()
  // ended, the engine stopped, play interrupted.
  std::condition_variable changed_;
  NoteQueue noteQueue;
  std::uint16_t notesWaiting = 0;
  std::uint16_t ticksLeft = 0;
  bool running_ = false;
  bool silencePending_ = false;  // a note's sounding part is queued, its silence not yet
  bool interrupted_ = false;
  int endWaiters_ = 0;          // waits for busy() to end that no step has let go yet
  std::uint32_t busyEnds_ = 0;  // how often a step has ended busy()
};

}  // namespace duskave
