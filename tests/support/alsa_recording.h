// Running a program with ALSA's file device as its default sound device, for tests that
// analyse what it played: the device writes raw 16-bit samples over ALSA's null device.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace duskave::testing {

// An ALSA configuration whose default device writes everything played to soundFile.
std::string fileDeviceConfig(const std::filesystem::path& soundFile);

struct ChildRun {
  int status = -1;  // the exit status; -1 when it did not exit normally
  std::string out;  // what it wrote on standard output
  std::string err;  // and on standard error
};

// Runs program in dir with standard input from /dev/null and standard output and error to
// files, with ALSA_CONFIG_PATH set to a file in dir holding alsaConfig, and env added to the
// environment.
ChildRun runWithAlsaConfig(const std::string& program, const std::filesystem::path& dir,
                           const std::string& alsaConfig, const std::vector<std::string>& env);

}  // namespace duskave::testing
