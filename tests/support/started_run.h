// The built program started in a board without a terminal (its own session) and left running,
// so that a test can watch it, signal it and read its standard output as it comes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_directory.h"

namespace duskave::testing {

class StartedRun {
 public:
  // Standard output into a file, or into a pipe that the test holds (and reads, or leaves
  // full). `shell` runs in bash just before the program (a limit to set); `prefix` comes
  // before bash (a change of user).
  explicit StartedRun(const std::filesystem::path& board, bool outputIntoPipe = false,
                      const std::string& shell = "", std::vector<std::string> prefix = {});
  // Kills the program if it still runs.
  ~StartedRun();
  StartedRun(const StartedRun&) = delete;
  StartedRun& operator=(const StartedRun&) = delete;

  pid_t pid() const { return pid_; }
  // The exit status (128 + signal for a signal) once the program has ended.
  std::optional<int> waitForEnd(std::chrono::milliseconds timeout);
  // Sends the signal and gives the time until the program had ended (at most `timeout`).
  std::chrono::milliseconds signalAndTime(
      int signal, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Whether the program holds a handle on the path.
  bool holds(const std::filesystem::path& path) const;
  // Whether the pipe that is its standard output is full: a write to it would wait.
  bool outputPipeFull() const;
  // What the pipe brings within `timeout`: the bytes of the first read that finds any, or
  // nothing when none came (or the program closed its end).
  std::string readPipe(std::chrono::milliseconds timeout) const;
  // Standard output (written into a file) and standard error.
  std::string output() const;
  std::string errors() const;

 private:
  TempDirectory io_;
  pid_t pid_ = -1;
  int pipe_ = -1;
  std::optional<int> status_;
};

}  // namespace duskave::testing
