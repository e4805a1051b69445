/*
 * Runs a program as a child process with a sound configuration of the test's choosing and collects
 * its exit status and output. The configuration and both output files are written into the given
 * directory, and the output is read back only after the child has been waited for.
 * fileDeviceConfig supplies a configuration text that runWithAlsaConfig can take.
 */
#include "support/alsa_recording.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

extern char** environ;

namespace duskave::testing {

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::string fileDeviceConfig(const fs::path& soundFile) {
  return "pcm.!default {\n  type file\n  slave.pcm { type null }\n  file \"" + soundFile.string() +
         "\"\n  format \"raw\"\n}\n";
}

ChildRun runWithAlsaConfig(const std::string& program, const fs::path& dir,
                           const std::string& alsaConfig, const std::vector<std::string>& env) {
  const fs::path config = dir / "asound.conf";
  std::ofstream(config) << alsaConfig;
  std::vector<std::string> variables{"ALSA_CONFIG_PATH=" + config.string()};
  variables.insert(variables.end(), env.begin(), env.end());
  for (char** e = environ; *e != nullptr; ++e) {
    // An inherited setting is dropped, so that the child does not find two values for the name.
    if (std::string(*e).rfind("ALSA_CONFIG_PATH=", 0) != 0) variables.emplace_back(*e);
  }
  std::vector<char*> envp;
  // Pointers are taken only once variables is complete, since a growing vector may move its
  // strings.
  for (auto& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);

  const std::string outPath = (dir / "child-out.txt").string();
  const std::string errPath = (dir / "child-err.txt").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  // Placed after the opens because the actions run in order: a relative output path must still be
  // resolved from the parent's working directory.
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  std::string path = program;
  char* argv[] = {path.data(), nullptr};
  pid_t child = 0;
  ChildRun result;
  if (posix_spawn(&child, path.c_str(), &actions, nullptr, argv, envp.data()) == 0) {
    int status = 0;
    waitpid(child, &status, 0);
    // A child ended by a signal gives -1, and a failed spawn leaves the initial -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  result.out = slurp(outPath);
  result.err = slurp(errPath);
  return result;
}

}  // namespace duskave::testing
