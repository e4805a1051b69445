/*
 * Runs a program as a child process with a chosen environment, its output going to files, and
 * takes down how it ended. SoundRun starts the child in its constructor, wait polls for its end
 * and reaps it, and the destructor kills a child that was not reaped. runWithAlsaConfig makes one
 * whole run out of these steps. A LeftBehindReaper has to exist before a run leaves processes
 * behind, since it makes them this process's children and ends them in its destructor.
 */
#include "support/alsa_recording.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace duskave::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A file that cannot be opened reads as empty text.
std::string slurp(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string nameOf(const std::string& variable) { return variable.substr(0, variable.find('=')); }

}  // namespace

bool soundLibraryPresent() {
  void* library = dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);
  if (library == nullptr) return false;
  dlclose(library);
  return true;
}

// The "!" replaces an earlier default device instead of merging with it; the null slave means that
// no sound card is needed.
std::string fileDeviceConfig(const std::string& soundFile) {
  return "pcm.!default {\n  type file\n  slave.pcm { type null }\n  file \"" + soundFile +
         "\"\n  format \"raw\"\n}\n";
}

SoundRun::SoundRun(const std::string& program, const fs::path& dir,
                   const std::vector<std::string>& env)
    : dir_(dir) {
  std::vector<std::string> variables = env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string variable(*e);
    bool replaced = false;
    // A variable given in env wins over the inherited one of the same name.
    for (const std::string& given : env) replaced = replaced || nameOf(given) == nameOf(variable);
    if (!replaced) variables.push_back(variable);
  }
  // These pointers lead into the strings of variables, so they are taken only after its last
  // push_back, which could move the strings.
  std::vector<char*> envp;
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
  // Actions run in order: the output files are opened before the change of directory, so a
  // relative dir still counts from the parent's directory.
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  std::string path = program;
  char* argv[] = {path.data(), nullptr};
  started_ = std::chrono::steady_clock::now();
  // With -1, wait returns at once without a status and the destructor sends no signal; kill with
  // pid -1 would reach every process it may signal.
  if (posix_spawn(&pid_, path.c_str(), &actions, &attributes, argv, envp.data()) != 0) pid_ = -1;
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
}

SoundRun::~SoundRun() {
  // Once status_ is set the child is reaped and its number may belong to another process.
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

std::optional<int> SoundRun::wait(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!status_ && pid_ > 0) {
    int wstatus = 0;
    rusage usage{};
    if (::wait4(pid_, &wstatus, WNOHANG, &usage) == pid_) {
      ended_ = std::chrono::steady_clock::now();
      exited_ = WIFEXITED(wstatus);
      // A child ended by SIGKILL, signal 9, gives 137; exited_ tells that from an exit with status
      // 137.
      status_ = exited_ ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
      const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
      };
      processorSeconds_ = seconds(usage.ru_utime) + seconds(usage.ru_stime);
      break;
    }
    // Checked after the poll, so even a zero timeout looks once. The child runs on, and wait may
    // be called again.
    if (std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(2ms);
  }
  return status_;
}

std::string SoundRun::out() const { return slurp(dir_ / "child-out.txt"); }
std::string SoundRun::err() const { return slurp(dir_ / "child-err.txt"); }

ChildRun runWithAlsaConfig(const std::string& program, const fs::path& dir,
                           const std::string& alsaConfig, const std::vector<std::string>& env) {
  const fs::path config = dir / "asound.conf";
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // child starts.
  std::ofstream(config) << alsaConfig;
  std::vector<std::string> variables{"ALSA_CONFIG_PATH=" + config.string()};
  variables.insert(variables.end(), env.begin(), env.end());
  SoundRun run(program, dir, variables);
  ChildRun result;
  const std::optional<int> status = run.wait(120s);
  // A timeout or a signal leaves -1; a child still running is killed when run goes out of scope.
  if (status && run.exited()) result.status = *status;
  result.out = run.out();
  result.err = run.err();
  return result;
}

LeftBehindReaper::LeftBehindReaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }

LeftBehindReaper::~LeftBehindReaper() {
  // The children of every thread of the test process: the runs were reaped, so these are the
  // processes they left behind.
  std::vector<pid_t> children;
  // With an error code, a directory that cannot be opened gives no entries instead of throwing out
  // of the destructor.
  std::error_code ignored;
  for (const auto& task : fs::directory_iterator("/proc/self/task", ignored)) {
    std::ifstream list(task.path() / "children");
    pid_t child = 0;
    while (list >> child) children.push_back(child);
  }
  for (const pid_t child : children) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
  }
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

}  // namespace duskave::testing
