#include "host/alsa_sound_device.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/program_tunes.h"
#include "console/device_tone_generator.h"
#include "console/tune_player.h"
#include "host/sound_thread.h"
#include "host/tick_thread.h"
#include "support/alsa_recording.h"
#include "support/sound_file.h"
#include "support/temp_directory.h"
#include "support/watched_sound_device.h"

namespace duskave {
namespace {

namespace fs = std::filesystem;

// One legato note with no silence after it: the tick step that finds the queue empty switches
// the loudspeaker off at the note's very end.
constexpr std::string_view kEndingTune = "ML L8 E";

// Started with DUSKAVE_TUNES_RECORDER set, the test program runs no test: it plays through
// the tone generator over the ALSA device, the host's sound thread and the host's tick thread,
// as the run does, and exits. Each waits until the device is open before it plays, so that
// nothing of the music falls before the device could take it. ALSA reads its configuration
// (ALSA_CONFIG_PATH) when first used, so each recording needs a fresh process.
//   "tunes": the program's three tunes, then stopTunes; prints the sample rate, and the time
//            and size of the sound file (DUSKAVE_TUNES_FILE) when the opening tune returns.
//   "short": one short note; prints whether a device was opened.
//   "ending": a legato note that ends the music by itself, then a pause before the end.
//   "last":   a tone of 200 ms switched on and off outside any tick step, the generator ended
//             at once after; all on one core, so that the generator's own thread is still
//             asleep when its end comes.
int record(const std::string& mode) {
  if (mode == "last") {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    sched_setaffinity(0, sizeof one, &one);
    auto device =
        std::make_shared<testing::WatchedSoundDevice>(std::make_shared<AlsaSoundDevice>());
    SoundThread worker;
    DeviceToneGenerator tone(device, worker);
    if (!device->waitForOpen()) return 3;
    tone.setDivisor(2712, std::nullopt);  // 440 Hz
    tone.speakerOn();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    tone.speakerOff(std::nullopt);
    return 0;
  }
  auto device = std::make_shared<testing::WatchedSoundDevice>(std::make_shared<AlsaSoundDevice>());
  SoundThread worker;
  DeviceToneGenerator tone(device, worker);
  const std::optional<SoundFormat> format = device->waitForOpen();
  TickThread ticks;
  TunePlayer player(tone, ticks);
  if (mode == "ending") {
    player.play(kEndingTune);
    player.waitUntilStopped();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return 0;
  }
  if (mode == "short") {
    player.play("L64 C");
    player.stopTunes();
    std::printf("device %d\n", format ? 1 : 0);
    return 0;
  }
  if (!format) return 3;
  std::printf("rate %u\n", format->rate);
  const char* file = std::getenv("DUSKAVE_TUNES_FILE");
  const auto start = std::chrono::steady_clock::now();
  player.play(openingTune);
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  struct stat info {};
  const long long bytes = (file != nullptr && stat(file, &info) == 0) ? info.st_size : -1;
  std::printf("opening %.6f %lld\n", elapsed, bytes);
  player.play(closingTuneA);
  player.play(closingTuneB);
  player.stopTunes();
  return 0;
}

const int recorderGate = [] {
  const char* mode = std::getenv("DUSKAVE_TUNES_RECORDER");
  if (mode == nullptr) return 0;
  const int status = record(mode);
  std::fflush(stdout);
  std::_Exit(status);
}();

class AlsaRecording : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::soundLibraryPresent()) GTEST_SKIP() << testing::kNoSoundLibrary;
  }

  // Runs this test program as a recorder with an ALSA configuration of its own.
  testing::ChildRun runRecorder(const std::string& mode, const std::string& alsaConfig) {
    // By its full path, which names the same program after the change of directory; an
    // emulator (qemu-user) resolves "/proc/self/exe" against the path it was started by.
    return testing::runWithAlsaConfig(
        fs::read_symlink("/proc/self/exe").string(), dir_, alsaConfig,
        {"DUSKAVE_TUNES_RECORDER=" + mode, "DUSKAVE_TUNES_FILE=" + soundFile().string()});
  }

  fs::path soundFile() const { return dir_ / "tunes.raw"; }

  TempDirectory temp_;
  const fs::path& dir_ = temp_.path();
};

// The notes of the tunes as heard: frequency in Hz and sounding ticks, and the silence after.
struct HeardNote {
  double frequency;
  int soundTicks;
  int silenceTicks;
};

std::vector<HeardNote> tunesAsHeard() {
  // The pitches the three tunes are to have, in order (the first closing tune one octave
  // below the opening tune).
  const std::vector<double> pitches{
      988, 1047, 1175, 1109, 1175, 1109, 1175, 1109, 1175, 1319, 988, 1047, 1175, 880, 988, 494,
      523, 587,  554,  587,  554,  587,  554,  587,  659,  494,  523, 587,  440,  494, 392, 440,
      494, 466,  494,  466,  494,  466,  494,  440,  392,  392,  370, 370,  440,  392, 330, 294};
  std::vector<HeardNote> notes;
  MusicSettings settings;
  for (std::string_view text : {openingTune, closingTuneA, closingTuneB}) {
    std::size_t pos = 0;
    MusicCommand command;
    while (readCommand(text, pos, settings, command)) {
      if (command.entryCount == 0) continue;
      notes.push_back({pitches[notes.size()], command.entries[0].ticks, command.entries[1].ticks});
    }
  }
  return notes;
}

double ticksToSeconds(double ticks) { return ticks * kTimerCountsPerTick / kTimerClock; }

TEST_F(AlsaRecording, TheTunesRecordedThroughAlsaHaveTheirPitchesAndDurations) {
  const auto run = runRecorder("tunes", testing::fileDeviceConfig(soundFile()));
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.err, "");  // nothing from the sound library on standard error
  unsigned rate = 0;
  double openingReturned = 0;
  long long bytesThen = 0;
  ASSERT_EQ(std::sscanf(run.out.c_str(), "rate %u\nopening %lf %lld", &rate, &openingReturned,
                        &bytesThen),
            3)
      << run.out;

  // The audio never runs ahead of the ticks: when the opening tune's play returns (1687
  // ticks, 2.9 s, after the start), the file holds no more than the time since the start
  // and the few periods of silence written ahead at the start.
  EXPECT_NEAR(openingReturned, ticksToSeconds(1687), 0.05);
  EXPECT_LE(static_cast<double>(bytesThen) / 2 / rate, openingReturned + 0.025);

  const auto tones = testing::findTones(testing::readRawSamples(soundFile().string()), rate);
  const auto notes = tunesAsHeard();
  // The recording ends at the last tick of the second closing tune's second-to-last note,
  // where its play returns: that note is cut one tick short and the last note is not heard.
  // On a loaded machine stopTunes may come a little later: then the cut note sounds its last
  // tick too, and the last note may begin, but is cut off.
  ASSERT_GE(tones.size(), notes.size() - 1);
  ASSERT_LE(tones.size(), notes.size());
  const std::size_t cut = notes.size() - 2;
  for (std::size_t i = 0; i < tones.size(); ++i) {
    const HeardNote& note = notes[i];
    EXPECT_NEAR(tones[i].frequency, note.frequency, note.frequency * 0.01) << "note " << i + 1;
    if (i == cut) {
      // Cut off by stopTunes, which also drops what the device still holds back: on the file
      // device that can be up to a period (5.3 ms) of the end.
      EXPECT_LE(tones[i].duration, ticksToSeconds(note.soundTicks) + testing::kDurationTolerance);
      EXPECT_GE(tones[i].duration, ticksToSeconds(note.soundTicks - 1) - 0.008);
      continue;
    }
    if (i > cut) {
      EXPECT_LT(tones[i].duration, ticksToSeconds(note.soundTicks));
      continue;
    }
    EXPECT_NEAR(tones[i].duration, ticksToSeconds(note.soundTicks), testing::kDurationTolerance)
        << "note " << i + 1;
    const double silence = tones[i + 1].start - tones[i].start - tones[i].duration;
    EXPECT_NEAR(silence, ticksToSeconds(note.silenceTicks), testing::kDurationTolerance)
        << "after note " << i + 1;
  }
}

TEST_F(AlsaRecording, MusicThatEndsByItselfEndsAtItsLastTick) {
  const auto run = runRecorder("ending", testing::fileDeviceConfig(soundFile()));
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  MusicSettings settings;
  std::size_t pos = 0;
  MusicCommand command;
  ASSERT_TRUE(readCommand(kEndingTune, pos, settings, command));  // ML
  ASSERT_TRUE(readCommand(kEndingTune, pos, settings, command));  // L8
  ASSERT_TRUE(readCommand(kEndingTune, pos, settings, command));
  ASSERT_EQ(command.entryCount, 1);
  const auto tones = testing::findTones(testing::readRawSamples(soundFile().string()), 48000);
  ASSERT_EQ(tones.size(), 1U);
  EXPECT_NEAR(tones[0].frequency, 1319, 13);
  EXPECT_NEAR(tones[0].duration, ticksToSeconds(command.entries[0].ticks),
              testing::kDurationTolerance);
}

TEST_F(AlsaRecording, WhatWasPlayedBeforeTheGeneratorEndsIsAllWrittenOut) {
  const auto run = runRecorder("last", testing::fileDeviceConfig(soundFile()));
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  const auto tones = testing::findTones(testing::readRawSamples(soundFile().string()), 48000);
  ASSERT_EQ(tones.size(), 1U);
  EXPECT_NEAR(tones[0].frequency, 440, 5);
  // The sleep may run long; it never runs short. What the device holds at the end is dropped:
  // on the file device that is at most a period (5.3 ms).
  EXPECT_GE(tones[0].duration, 0.200 - 0.006);
  EXPECT_LE(tones[0].duration, 0.200 + 0.100);
}

TEST_F(AlsaRecording, WithoutADeviceThePlayerRunsOnSilentlyAndSaysNothing) {
  const auto run = runRecorder("short", "pcm.!default {\n  type hw\n  card 47\n}\n");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "device 0\n");
  EXPECT_EQ(run.err, "");
}

}  // namespace
}  // namespace duskave
