// The program's opening tune as a run plays it, recorded through ALSA's file device: a run
// without DUSKAVE.CFG plays the opening tune after the banner and ends with its error report,
// which cuts the tune off where its play returned.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "ports/tick_source.h"
#include "support/alsa_recording.h"
#include "support/program_run.h"
#include "support/sound_file.h"
#include "support/temp_directory.h"

namespace duskave {
namespace {

namespace fs = std::filesystem;

double ticksToSeconds(double ticks) { return ticks * kTimerCountsPerTick / kTimerClock; }

TEST(TunesSound, ARunWithoutItsConfigurationPlaysTheOpeningTuneUpToWhereItsPlayReturned) {
  if (!testing::soundLibraryPresent()) GTEST_SKIP() << testing::kNoSoundLibrary;
  const TempDirectory temp;
  const fs::path& dir = temp.path();
  const fs::path sound = dir / "run.raw";
  const auto run = testing::runWithAlsaConfig(DUSKAVE_BINARY, dir, testing::fileDeviceConfig(sound),
                                              {"DUSKAVE_DRIVES=C=" + dir.string()});
  const auto samples = testing::readRawSamples(sound.string());

  EXPECT_EQ(run.status, 255);
  // The run's own line alone: nothing from the sound library over the screen.
  EXPECT_TRUE(testing::isDiagnosticLine(run.err, "File not found")) << run.err;
  // The opening tune's notes: pitch and sounding ticks. Its play returns at the last tick of
  // the fourteenth note, and the error ends the run there, within the 10 ticks before the
  // fifteenth note. On a loaded machine the run may take longer to reach its end: then the
  // fourteenth note sounds its last tick too, and the fifteenth may begin, but is cut off.
  struct Note {
    double frequency;
    int ticks;
  };
  const std::vector<Note> notes{{988, 97},  {1047, 64},  {1175, 97}, {1109, 64},  {1175, 97},
                                {1109, 64}, {1175, 97},  {1109, 64}, {1175, 262}, {1319, 97},
                                {988, 64},  {1047, 262}, {1175, 97}, {880, 63},   {988, 262}};
  const auto tones = testing::findTones(samples, 48000);
  ASSERT_GE(tones.size(), notes.size() - 1);
  ASSERT_LE(tones.size(), notes.size());
  const std::size_t cut = notes.size() - 2;  // the note sounding when play returned
  for (std::size_t i = 0; i < tones.size(); ++i) {
    EXPECT_NEAR(tones[i].frequency, notes[i].frequency, notes[i].frequency * 0.01) << i + 1;
    if (i < cut) {
      EXPECT_NEAR(tones[i].duration, ticksToSeconds(notes[i].ticks), testing::kDurationTolerance)
          << i + 1;
    } else if (i == cut) {
      // Cut off at once; the device's last period may go with it.
      EXPECT_LE(tones[i].duration,
                ticksToSeconds(notes[i].ticks + 1) + testing::kDurationTolerance);
      EXPECT_GE(tones[i].duration, ticksToSeconds(notes[i].ticks) - 0.008);
    } else {
      EXPECT_LT(tones[i].duration, ticksToSeconds(notes[i].ticks));
    }
  }
}

}  // namespace
}  // namespace duskave
