// Running a program with a sound configuration of its own, for tests of what it played and of
// how it copes with a sound device: ALSA's file device as its default device, which writes raw
// 16-bit samples over ALSA's null device, or a device that stalls; or a stand-in sound library.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace duskave::testing {

// Whether the sound library (libasound.so.2) loads on this machine; without it nothing can be
// recorded, and the tests that record sound skip with kNoSoundLibrary.
bool soundLibraryPresent();
inline constexpr const char* kNoSoundLibrary =
    "libasound.so.2 (Debian: libasound2) is not installed: this machine has no way to record "
    "sound";

// An ALSA configuration whose default device writes everything played to soundFile (a path,
// or "|command" for a pipe into the command).
std::string fileDeviceConfig(const std::string& soundFile);
inline std::string fileDeviceConfig(const std::filesystem::path& soundFile) {
  return fileDeviceConfig(soundFile.string());
}

// The program started in dir, in a session of its own (no controlling terminal), standard input
// from /dev/null and standard output and error into files in dir, with the environment of the
// test and the variables of env (NAME=value) in place of those of the same name; left running,
// so that a test can signal it.
class SoundRun {
 public:
  SoundRun(const std::string& program, const std::filesystem::path& dir,
           const std::vector<std::string>& env);
  // Kills the program if it still runs.
  ~SoundRun();
  SoundRun(const SoundRun&) = delete;
  SoundRun& operator=(const SoundRun&) = delete;

  pid_t pid() const { return pid_; }
  // The exit status (128 + signal for a signal) once it has ended within the timeout.
  std::optional<int> wait(std::chrono::milliseconds timeout);
  // Whether it ended by exiting rather than by a signal.
  bool exited() const { return exited_; }
  // From the start to the end that wait saw.
  std::chrono::duration<double> took() const { return ended_ - started_; }
  // The processor time (user and system) of the whole run, once it has ended.
  double processorSeconds() const { return processorSeconds_; }
  std::string out() const;
  std::string err() const;

 private:
  std::filesystem::path dir_;
  pid_t pid_ = -1;
  std::optional<int> status_;
  bool exited_ = false;
  std::chrono::steady_clock::time_point started_;
  std::chrono::steady_clock::time_point ended_;
  double processorSeconds_ = 0;
};

struct ChildRun {
  int status = -1;  // the exit status; -1 when it did not exit normally
  std::string out;  // what it wrote on standard output
  std::string err;  // and on standard error
};

// Runs program in dir as SoundRun does, to its end, with ALSA_CONFIG_PATH set to a file in dir
// holding alsaConfig.
ChildRun runWithAlsaConfig(const std::string& program, const std::filesystem::path& dir,
                           const std::string& alsaConfig, const std::vector<std::string>& env);

// While it lives, the processes that the test's runs leave behind (the reader that a file
// device's "|command" starts, which outlives the run) become the test process's children; at
// its end they are killed and reaped, so that none outlives the test.
class LeftBehindReaper {
 public:
  LeftBehindReaper();
  ~LeftBehindReaper();
  LeftBehindReaper(const LeftBehindReaper&) = delete;
  LeftBehindReaper& operator=(const LeftBehindReaper&) = delete;
};

}  // namespace duskave::testing
