#include "console/tune_player.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "app/program_tunes.h"
#include "fakes/fake_tick_source.h"
#include "fakes/fake_tone_generator.h"
#include "support/eventually.h"
#include "support/run_time_errors.h"

namespace duskave {
namespace {

using testing::FakeTickSource;
using testing::RecordingToneGenerator;
using Call = RecordingToneGenerator::Call;
using namespace std::chrono_literals;
using testing::eventually;

struct Rig {
  FakeTickSource ticks;
  RecordingToneGenerator tone{[this] { return ticks.ticks(); }};
  TunePlayer player{tone, ticks};
};

// Lets the ticks run freely when a test ends, so that a play still waiting can return.
struct ReleaseAtEnd {
  FakeTickSource& ticks;
  ~ReleaseAtEnd() { ticks.holdAt(FakeTickSource::kNoHold); }
};

bool stillWaiting(std::future<void>& call) {
  return call.wait_for(50ms) == std::future_status::timeout;
}

std::vector<RecordingToneGenerator::Sounded> expectedSound(
    std::initializer_list<std::string_view> texts) {
  std::vector<RecordingToneGenerator::Sounded> sound;
  MusicSettings settings;
  for (std::string_view text : texts) {
    std::size_t pos = 0;
    MusicCommand command;
    while (readCommand(text, pos, settings, command)) {
      for (std::size_t i = 0; i < command.entryCount; ++i) {
        sound.push_back({command.entries[i].divisor, command.entries[i].ticks});
      }
    }
  }
  return sound;
}

TEST(TunePlayer, PlaysTheProgramsTunesWithoutAPauseAndReturnsAtTheSecondToLastNote) {
  Rig rig;
  rig.ticks.holdAt(1687);
  auto run = std::async(std::launch::async, [&] {
    rig.player.play(openingTune);
    rig.player.play(closingTuneA);
    rig.player.play(closingTuneB);
  });
  ReleaseAtEnd release{rig.ticks};
  // The opening tune's play returns at tick 1687: the second-to-last note has one tick left,
  // its silence and the last quarter note (1 + 9 + 262 + 37 ticks) are still to come.
  ASSERT_TRUE(rig.ticks.waitForTick(1687));
  // The first closing tune is queued behind the 3 entries left: 33 entries.
  ASSERT_TRUE(eventually([&] { return rig.player.state().queuedBytes == 165; }));
  auto state = rig.player.state();
  EXPECT_EQ(state.notesWaiting, 16);
  EXPECT_EQ(state.ticksLeft, 1);
  // The first closing tune returns likewise, 1995 ticks on; the second fills the queue.
  rig.ticks.holdAt(1995 + 1687);
  ASSERT_TRUE(rig.ticks.waitForTick(1995 + 1687));
  ASSERT_TRUE(eventually([&] { return rig.player.state().queuedBytes == 190; }));
  rig.ticks.holdAt(FakeTickSource::kNoHold);
  ASSERT_EQ(run.wait_for(5s), std::future_status::ready);
  run.get();
  rig.player.waitUntilStopped();

  // One start, one stop: the three tunes join without a gap, every entry for its ticks.
  const auto events = rig.tone.events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front().call, Call::kOn);
  EXPECT_EQ(events.back().call, Call::kOff);
  EXPECT_EQ(rig.ticks.starts(), 1);
  const auto sounded = rig.tone.sounded();
  const auto expected = expectedSound({openingTune, closingTuneA, closingTuneB});
  ASSERT_EQ(sounded.size(), 96U);
  ASSERT_EQ(sounded.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(sounded[i].divisor, expected[i].divisor) << "entry " << i;
    EXPECT_EQ(sounded[i].ticks, expected[i].ticks) << "entry " << i;
  }
  // The first entry starts at the first tick after the start; the engine stops at the tick
  // after the last entry's last.
  EXPECT_EQ(events[1].tick, 1U);
  EXPECT_EQ(events.back().tick, 1U + 1995 + 1995 + 2062);
}

TEST(TunePlayer, TheStepRunsOnlyWhereAnEntryStartsOrAPlayReturns) {
  // The opening tune: 30 entries, each started by a step at its first tick, one step where
  // the engine stops after the last, and one at tick 1687, where play returns.
  Rig rig;
  rig.player.play(openingTune);
  rig.player.waitUntilStopped();
  EXPECT_EQ(rig.ticks.steps(), 30U + 1 + 1);
  EXPECT_EQ(rig.tone.sounded().size(), 30U);
  EXPECT_EQ(rig.tone.events().back().tick, 1U + 1995);
}

TEST(TunePlayer, APlayWhoseThreadWakesAfterTheNextEntryHasStartedStillReturns) {
  // Ticks as fast as the engine takes them: the step after tick 1687, where the opening tune's
  // play stops being busy, comes at once, most often before the waiting thread has woken, and
  // starts the silence after the second-to-last note (9 ticks), so that playback is busy once
  // more. The wait ended at 1687 all the same: play returns, with the ticks held at 1690, and
  // no step runs early for a wait that has ended.
  FakeTickSource ticks{0us};
  RecordingToneGenerator tone{[&ticks] { return ticks.ticks(); }};
  TunePlayer player{tone, ticks};
  ticks.holdAt(1690);
  auto call = std::async(std::launch::async, [&] { player.play(openingTune); });
  ReleaseAtEnd release{ticks};
  ASSERT_EQ(call.wait_for(5s), std::future_status::ready);
  call.get();
  ASSERT_TRUE(ticks.waitForTick(1690));
  // The 27 entries up to the second-to-last note, the return, the silence after that note.
  EXPECT_EQ(ticks.steps(), 27U + 1 + 1);
  ticks.holdAt(FakeTickSource::kNoHold);
  player.waitUntilStopped();
  EXPECT_EQ(ticks.steps(), 30U + 1 + 1);
}

TEST(TunePlayer, AWaitThatBeginsWithinAnEntryReturnsAtThatEntrysLastTick) {
  // A whole note in background (1050 ticks of sound from tick 1), then a foreground play
  // with nothing to queue begins to wait at tick 500: the step that would come at the note's
  // end comes one tick earlier, at its last tick, where play returns.
  Rig rig;
  rig.ticks.holdAt(500);
  rig.player.play("MB L1 C");
  ASSERT_TRUE(rig.ticks.waitForTick(500));
  ReleaseAtEnd release{rig.ticks};
  auto call = std::async(std::launch::async, [&] { rig.player.play("MF"); });
  EXPECT_TRUE(stillWaiting(call));
  rig.ticks.holdAt(1049);
  ASSERT_TRUE(rig.ticks.waitForTick(1049));
  EXPECT_TRUE(stillWaiting(call));
  rig.ticks.holdAt(1050);
  ASSERT_EQ(call.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(rig.ticks.ticks(), 1050U);
  const auto state = rig.player.state();
  EXPECT_EQ(state.ticksLeft, 1);
  EXPECT_EQ(state.notesWaiting, 0);
}

TEST(TunePlayer, ForegroundPlayReturnsWithOneNoteLeftToStartAndOneTickLeftToSound) {
  Rig rig;
  rig.ticks.holdAt(1686);
  auto call = std::async(std::launch::async, [&] { rig.player.play(openingTune); });
  ReleaseAtEnd release{rig.ticks};
  ASSERT_TRUE(rig.ticks.waitForTick(1686));
  EXPECT_TRUE(stillWaiting(call));  // the note now sounding has 2 ticks left
  rig.ticks.holdAt(1687);
  ASSERT_EQ(call.wait_for(5s), std::future_status::ready);
  const auto state = rig.player.state();
  EXPECT_EQ(state.notesWaiting, 1);
  EXPECT_EQ(state.ticksLeft, 1);
  EXPECT_TRUE(state.running);
}

TEST(TunePlayer, TwentyNotesStartTheEngineWhenThe39thEntryDoesNotFit) {
  Rig rig;
  rig.ticks.holdAt(0);
  const std::string twenty = "L16 CDEFGAB CDEFGAB CDEFGA";
  auto call = std::async(std::launch::async, [&] { rig.player.play(twenty); });
  ReleaseAtEnd release{rig.ticks};
  ASSERT_TRUE(rig.ticks.waitForStarts(1));
  ASSERT_TRUE(eventually([&] { return rig.player.state().queuedBytes == 190; }));
  EXPECT_EQ(rig.player.state().notesWaiting, 19);
  EXPECT_TRUE(stillWaiting(call));  // waiting for room, not spinning the queue over
  rig.ticks.holdAt(FakeTickSource::kNoHold);
  ASSERT_EQ(call.wait_for(5s), std::future_status::ready);
  rig.player.waitUntilStopped();
  EXPECT_EQ(rig.tone.sounded().size(), 40U);
  EXPECT_EQ(rig.ticks.starts(), 1);
}

TEST(TunePlayer, TheSilenceOfANoteThatDidNotFitFollowsItsSound) {
  // 18 notes and a rest fill 37 entries; the next note's sound is the 38th, its silence waits.
  Rig rig;
  rig.ticks.holdAt(0);
  const std::string text = "L16" + std::string(18, 'C') + "P16 D E";
  auto call = std::async(std::launch::async, [&] { rig.player.play(text); });
  ReleaseAtEnd release{rig.ticks};
  ASSERT_TRUE(rig.ticks.waitForStarts(1));
  ASSERT_TRUE(eventually([&] { return rig.player.state().queuedBytes == 190; }));
  rig.ticks.holdAt(FakeTickSource::kNoHold);
  ASSERT_EQ(call.wait_for(5s), std::future_status::ready);
  rig.player.waitUntilStopped();
  const auto sounded = rig.tone.sounded();
  ASSERT_EQ(sounded.size(), 41U);
  EXPECT_EQ(sounded[36].divisor, kSilentDivisor);  // the rest
  EXPECT_EQ(sounded[36].ticks, 75U);
  EXPECT_EQ(sounded[37].divisor, kTimerClock / 1175);  // D, then its silence, once
  EXPECT_EQ(sounded[38].divisor, kSilentDivisor);
  EXPECT_EQ(sounded[38].ticks, 9U);
  EXPECT_EQ(sounded[39].divisor, kTimerClock / 1319);
}

TEST(TunePlayer, AFailedTextKeepsWhatItQueuedWithoutStartingTheEngine) {
  Rig rig;
  rig.ticks.holdAt(0);
  // 19 notes fill the queue exactly.
  EXPECT_EQ(testing::errorOf([&] { rig.player.play("L16 CDEFGAB CDEFGAB CDEFG H"); }),
            kIllegalFunctionCall);
  EXPECT_EQ(rig.ticks.starts(), 0);
  EXPECT_EQ(rig.player.state().queuedBytes, 190U);
  EXPECT_EQ(rig.player.state().notesWaiting, 19);
  // A later text waits for room: the engine starts although that text queued nothing yet.
  rig.ticks.holdAt(FakeTickSource::kNoHold);
  rig.player.play("C");
  rig.player.waitUntilStopped();
  EXPECT_EQ(rig.tone.sounded().size(), 40U);
}

TEST(TunePlayer, BackgroundPlayReturnsAtOnceAndTheModeCarriesOver) {
  Rig rig;
  rig.ticks.holdAt(0);
  rig.player.play("MB C");
  EXPECT_TRUE(rig.ticks.started());
  rig.player.play("D");  // still background: returns with both notes waiting
  EXPECT_EQ(rig.player.state().notesWaiting, 2);
  EXPECT_EQ(rig.player.settings().playMode, PlayMode::kBackground);
  rig.ticks.holdAt(FakeTickSource::kNoHold);
  rig.player.waitUntilStopped();
  EXPECT_EQ(rig.tone.sounded().size(), 4U);
}

TEST(TunePlayer, AnInterruptedPlayReturnsFromEitherWaitAndQueuesNoMore) {
  // Held at tick 0: the foreground wait, and a text too long for the queue, would wait
  // forever.
  for (std::string_view text : {std::string_view("L4 CD"), std::string_view(closingTuneA)}) {
    SCOPED_TRACE(text);
    Rig rig;
    rig.ticks.holdAt(0);
    ReleaseAtEnd release{rig.ticks};
    auto call = std::async(std::launch::async, [&] { rig.player.play(text); });
    ASSERT_TRUE(rig.ticks.waitForStarts(1));
    const std::size_t queued = rig.player.state().queuedBytes;
    EXPECT_TRUE(stillWaiting(call));
    rig.player.interrupt();
    ASSERT_EQ(call.wait_for(1s), std::future_status::ready);
    call.get();
    EXPECT_EQ(rig.player.state().queuedBytes, queued);
    // Every wait after it returns at once too.
    rig.player.play("C");
    rig.player.waitUntilStopped();
    rig.player.stopTunes();
  }
}

TEST(TunePlayer, StopTunesSilencesAtOnceAndDropsTheQueue) {
  Rig rig;
  rig.player.stopTunes();  // nothing plays: harmless
  rig.ticks.holdAt(100);
  rig.player.play("MB");
  rig.player.play(openingTune);
  ASSERT_TRUE(rig.ticks.waitForTick(100));
  rig.player.stopTunes();
  rig.player.stopTunes();
  EXPECT_FALSE(rig.ticks.started());
  const auto state = rig.player.state();
  EXPECT_EQ(state.queuedBytes, 0U);
  EXPECT_EQ(state.notesWaiting, 0);
  EXPECT_EQ(state.ticksLeft, 0);
  EXPECT_FALSE(state.running);
  rig.player.waitUntilStopped();  // returns at once
  const auto events = rig.tone.events();
  ASSERT_GE(events.size(), 3U);
  EXPECT_EQ(events.back().call, Call::kOff);
  EXPECT_EQ(events.back().tick, 100U);
  // The ticks let go afterwards find nothing to play.
  rig.ticks.holdAt(FakeTickSource::kNoHold);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(rig.tone.events().size(), events.size());
  // And the player plays again afterwards.
  rig.player.play("MF C");
  rig.player.waitUntilStopped();
  EXPECT_EQ(rig.tone.sounded().back().divisor, kSilentDivisor);
  EXPECT_EQ(rig.ticks.starts(), 2);
}

}  // namespace
}  // namespace duskave
