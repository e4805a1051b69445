#include "console/tune_player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <future>
#include <mutex>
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
  std::mutex mutex;
  std::vector<std::uint64_t> returns;  // the tick at which each play returned
  auto returned = [&] {
    std::lock_guard lock(mutex);
    return returns;
  };
  auto run = std::async(std::launch::async, [&] {
    for (std::string_view tune : {openingTune, closingTuneA, closingTuneB}) {
      rig.player.play(tune);
      std::lock_guard lock(mutex);
      returns.push_back(rig.ticks.ticks());
    }
  });
  ReleaseAtEnd release{rig.ticks};
  // The opening tune's play returns at tick 1687: the second-to-last note has one tick left,
  // its silence and the last quarter note (1 + 9 + 262 + 37 ticks) are still to come.
  ASSERT_TRUE(eventually([&] { return returned().size() == 1; }));
  EXPECT_EQ(returned()[0], 1687U);
  // The first closing tune returns likewise, 1995 ticks on.
  rig.ticks.holdAt(1995 + 1687);
  ASSERT_TRUE(eventually([&] { return returned().size() == 2; }));
  EXPECT_EQ(returned()[1], 1995U + 1687);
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
  // The note had one tick left and no note was still to start: its silence follows at tick
  // 1051, then the end.
  rig.ticks.holdAt(FakeTickSource::kNoHold);
  rig.player.waitUntilStopped();
  const auto events = rig.tone.events();
  ASSERT_GE(events.size(), 3U);
  const auto& silence = events[events.size() - 2];
  EXPECT_EQ(silence.call, Call::kDivisor);
  EXPECT_EQ(silence.divisor, kSilentDivisor);
  EXPECT_EQ(silence.tick, 1051U);
  EXPECT_EQ(events.back().call, Call::kOff);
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
  EXPECT_NE(rig.tone.events().back().call, Call::kOff);  // still sounding
  // What was left at the return: one tick of the entry sounding, then one note to start,
  // between the silences of the two last notes.
  rig.ticks.holdAt(FakeTickSource::kNoHold);
  rig.player.waitUntilStopped();
  std::vector<RecordingToneGenerator::Event> after;
  for (const auto& event : rig.tone.events()) {
    if (event.tick > 1687) after.push_back(event);
  }
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(after.front().tick, 1688U);
  EXPECT_EQ(std::count_if(after.begin(), after.end(),
                          [](const RecordingToneGenerator::Event& event) {
                            return event.call == Call::kDivisor && event.divisor != kSilentDivisor;
                          }),
            1);
}

TEST(TunePlayer, TwentyNotesStartTheEngineWhenThe39thEntryDoesNotFit) {
  Rig rig;
  rig.ticks.holdAt(0);
  const std::string twenty = "L16 CDEFGAB CDEFGAB CDEFGA";
  auto call = std::async(std::launch::async, [&] { rig.player.play(twenty); });
  ReleaseAtEnd release{rig.ticks};
  ASSERT_TRUE(rig.ticks.waitForStarts(1));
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
  // Started when the silence of D did not fit; the ticks held, the queue stays full.
  ASSERT_TRUE(rig.ticks.waitForStarts(1));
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
  // A later text waits for room: the engine starts although that text queued nothing yet, and
  // the 38 entries kept sound before its two.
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
  // Still background: "D" returns with both notes waiting, where a play in foreground would wait
  // for C's ticks, which are held.
  auto second = std::async(std::launch::async, [&] { rig.player.play("D"); });
  ReleaseAtEnd release{rig.ticks};
  EXPECT_EQ(second.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(rig.tone.sounded().empty());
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
    EXPECT_TRUE(stillWaiting(call));
    rig.player.interrupt();
    ASSERT_EQ(call.wait_for(1s), std::future_status::ready);
    call.get();
    // What was queued plays on, and nothing more: the whole of the short text, the tune's first
    // 38 entries.
    rig.ticks.holdAt(FakeTickSource::kNoHold);
    ASSERT_TRUE(eventually([&] {
      const auto events = rig.tone.events();
      return !events.empty() && events.back().call == Call::kOff;
    }));
    EXPECT_EQ(rig.tone.sounded().size(), std::min<std::size_t>(expectedSound({text}).size(), 38));
    // Every wait after it returns at once too, the ticks held again.
    rig.ticks.holdAt(rig.ticks.ticks());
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
  rig.player.waitUntilStopped();  // returns at once
  const auto events = rig.tone.events();
  ASSERT_GE(events.size(), 3U);
  EXPECT_EQ(events.back().call, Call::kOff);
  EXPECT_EQ(events.back().tick, 100U);
  // The ticks let go afterwards find nothing to play.
  rig.ticks.holdAt(FakeTickSource::kNoHold);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(rig.tone.events().size(), events.size());
  // And the player plays again afterwards, the text alone: the queue dropped stays dropped.
  const std::size_t before = rig.tone.sounded().size();
  rig.player.play("MF C");
  rig.player.waitUntilStopped();
  // C and its silence, in the octave and tempo that the opening tune left.
  const auto sounded = rig.tone.sounded();
  const auto expected = expectedSound({"MB", openingTune, "MF C"});
  ASSERT_EQ(sounded.size(), before + 2);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(sounded[before + i].divisor, expected[expected.size() - 2 + i].divisor) << i;
  }
  EXPECT_EQ(rig.ticks.starts(), 2);
}

}  // namespace
}  // namespace duskave
