// Runs of the example board over a sound device that does not answer, and over a stand-in sound
// library that delays, lies or never lets go: nothing of it reaches the run. The run keeps its
// time (9.86 s, the tunes), ends with status 0 and every description file, says nothing on
// standard error and takes little processor time; and a SIGTERM late in the run, or while the
// sound is ending, ends it by the signal within a second.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/alsa_recording.h"
#include "support/eventually.h"
#include "support/temp_directory.h"

namespace duskave {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

enum class Device {
  kReaderNeverReads,  // ALSA's file device piping into a program that never reads
  kFifoNobodyOpens,   // ALSA's file device on a FIFO that no reader opens: its open blocks
  kSlowOpen,          // the stand-in library, whose open takes 5 s
  kStuckClose,        // the stand-in library, whose close never returns
  kOvercount,         // the stand-in library, whose write reports more frames than it was given
};

struct DeviceCase {
  std::string name;
  Device device;
};

const std::vector<DeviceCase> kDevices{
    {"AFileDeviceWhoseReaderNeverReads", Device::kReaderNeverReads},
    {"AFileDeviceOnAFifoNobodyOpens", Device::kFifoNobodyOpens},
    {"ALibraryWhoseOpenTakesFiveSeconds", Device::kSlowOpen},
    {"ALibraryWhoseCloseNeverReturns", Device::kStuckClose},
    {"ALibraryThatReportsMoreFramesThanItWasGiven", Device::kOvercount},
};

bool usesTheRealLibrary(Device device) {
  return device == Device::kReaderNeverReads || device == Device::kFifoNobodyOpens;
}

// The example board in a temporary directory, with the sound of the case.
class SoundDeviceRun : public ::testing::TestWithParam<DeviceCase> {
 protected:
  void SetUp() override {
    if (usesTheRealLibrary(GetParam().device) && !testing::soundLibraryPresent()) {
      GTEST_SKIP() << testing::kNoSoundLibrary;
    }
    fs::copy(fs::path(DUSKAVE_SOURCE_DIR) / "examples" / "board", dir(),
             fs::copy_options::recursive);
  }

  const fs::path& dir() const { return temp_.path(); }
  fs::path calls() const { return dir() / "sound-calls.txt"; }

  // The run, started.
  std::unique_ptr<testing::SoundRun> start() {
    std::vector<std::string> env{"DUSKAVE_DRIVES=C=" + dir().string()};
    const fs::path config = dir() / "asound.conf";
    switch (GetParam().device) {
      case Device::kReaderNeverReads:
        std::ofstream(config) << testing::fileDeviceConfig(std::string("|exec sleep 60"));
        env.push_back("ALSA_CONFIG_PATH=" + config.string());
        break;
      case Device::kFifoNobodyOpens: {
        const fs::path fifo = dir() / "nobody.fifo";
        EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        std::ofstream(config) << testing::fileDeviceConfig(fifo);
        env.push_back("ALSA_CONFIG_PATH=" + config.string());
        break;
      }
      case Device::kSlowOpen:
      case Device::kStuckClose:
      case Device::kOvercount: {
        const char* names[] = {"slow-open", "stuck-close", "overcount"};
        const auto which =
            static_cast<int>(GetParam().device) - static_cast<int>(Device::kSlowOpen);
        env.push_back(std::string("LD_LIBRARY_PATH=") + DUSKAVE_STAND_IN_SOUND_DIR);
        env.push_back(std::string("DUSKAVE_STAND_IN_SOUND=") + names[which]);
        env.push_back("DUSKAVE_STAND_IN_CALLS=" + calls().string());
        break;
      }
    }
    return std::make_unique<testing::SoundRun>(DUSKAVE_BINARY, dir(), env);
  }

  // Every description file of the board, whole: the four header lines and a description line
  // at least, each ending in CR LF.
  void expectEveryDescriptionFile() const {
    for (const char* name : {"ARCTOOL.EXD", "BBSLIST.EXD", "QMODEM.EXD", "STARTREK.EXD"}) {
      const std::string text = readWholeFile(dir() / "DESC" / name);
      EXPECT_GE(std::count(text.begin(), text.end(), '\n'), 5) << name;
      EXPECT_TRUE(text.ends_with("\r\n")) << name;
    }
  }

  bool calledClose() const {
    return readWholeFile(calls()).find("snd_pcm_close\n") != std::string::npos;
  }

  TempDirectory temp_;
  testing::LeftBehindReaper reaper_;  // ends the reader that a file device's pipe starts
};

TEST_P(SoundDeviceRun, TheRunKeepsItsTimeAndEndsWithEveryFile) {
  const auto run = start();
  const std::optional<int> status = run->wait(30s);
  ASSERT_TRUE(status) << "the run did not end within 30 s";
  EXPECT_TRUE(run->exited());
  EXPECT_EQ(*status, 0);
  EXPECT_LT(run->took(), 11s);
  EXPECT_GT(run->took(), 9s);  // the tunes' time: none of it skipped
  EXPECT_LT(run->processorSeconds(), 1.0);
  EXPECT_EQ(run->err(), "");
  expectEveryDescriptionFile();
  if (GetParam().device == Device::kStuckClose) {
    EXPECT_TRUE(calledClose());
  }
}

INSTANTIATE_TEST_SUITE_P(SoundDevice, SoundDeviceRun, ::testing::ValuesIn(kDevices),
                         [](const auto& test) { return test.param.name; });

// A SIGTERM late in the closing tunes, while the sound thread waits in the device; and, for
// the library whose close never returns, while the end of the run waits for that close.
using SoundDeviceSigterm = SoundDeviceRun;

TEST_P(SoundDeviceSigterm, LateInTheRunOrWhileTheSoundEndsEndsTheRunWithinASecond) {
  const auto run = start();
  if (GetParam().device == Device::kStuckClose) {
    ASSERT_TRUE(testing::eventually([&] { return calledClose() || run->wait(0ms); }, 20s));
  } else {
    std::this_thread::sleep_for(9s);  // in the second closing tune, which ends at 9.86 s
  }
  ASSERT_FALSE(run->wait(0ms)) << "the run ended before the signal";
  const auto sent = std::chrono::steady_clock::now();
  ::kill(run->pid(), SIGTERM);
  const std::optional<int> status = run->wait(5s);
  ASSERT_TRUE(status) << "the run did not end within 5 s of SIGTERM";
  EXPECT_EQ(*status, 128 + SIGTERM);
  EXPECT_LT(std::chrono::steady_clock::now() - sent, 1s);
  expectEveryDescriptionFile();
}

INSTANTIATE_TEST_SUITE_P(SoundDevice, SoundDeviceSigterm,
                         ::testing::Values(kDevices[0], kDevices[1], kDevices[3]),
                         [](const auto& test) { return test.param.name; });

}  // namespace
}  // namespace duskave
