#include "support/started_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "support/program_run.h"

namespace duskave::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

StartedRun::StartedRun(const fs::path& board, bool outputIntoPipe, const std::string& shell,
                       std::vector<std::string> prefix) {
  std::vector<std::string> arguments = std::move(prefix);
  if (!shell.empty() || !arguments.empty()) {
    arguments.insert(arguments.end(), {"/bin/bash", "-c", shell + " exec \"$0\""});
  }
  arguments.push_back(programPath());
  std::vector<std::string> environment = programEnvironment();
  environment.push_back("DUSKAVE_DRIVES=C=" + board.string());
  // The sanitizers' settings of the test run (no leak check, whose thread a thread limit
  // would refuse).
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name))
      environment.push_back(std::string(name) + "=" + value);
  }
#if defined(__SANITIZE_THREAD__)
  // The thread sanitizer's runtime writes a file of 512 KiB into TMPDIR (/tmp without it) as
  // the program starts, which a file-size limit refuses with SIGXFSZ before the program can
  // ignore it; a TMPDIR that does not exist makes it do without.
  environment.push_back("TMPDIR=/nonexistent/duskave-tests");
#endif
  int pipeEnds[2] = {-1, -1};
  if (outputIntoPipe && ::pipe(pipeEnds) != 0) return;
  const std::string out = (io_.path() / "stdout").string();
  const std::string err = (io_.path() / "stderr").string();
  pid_ = ::fork();
  if (pid_ == 0) {
    ::setsid();
    int in = ::open("/dev/null", O_RDONLY);
    int output = outputIntoPipe ? pipeEnds[1] : ::open(out.c_str(), O_WRONLY | O_CREAT, 0644);
    int errors = ::open(err.c_str(), O_WRONLY | O_CREAT, 0644);
    ::dup2(in, 0);
    ::dup2(output, 1);
    ::dup2(errors, 2);
    // Nothing of the test's own: a limit on handles counts the program's alone.
    ::close_range(3, ~0U, 0);
    if (::chdir(board.c_str()) != 0) ::_exit(126);
    std::vector<char*> argv, envp;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  if (outputIntoPipe) {
    ::close(pipeEnds[1]);
    pipe_ = pipeEnds[0];
  }
}

StartedRun::~StartedRun() {
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (pipe_ >= 0) ::close(pipe_);
}

std::optional<int> StartedRun::waitForEnd(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!status_ && pid_ > 0) {
    int wstatus = 0;
    if (::waitpid(pid_, &wstatus, WNOHANG) == pid_) {
      status_ = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(2ms);
  }
  return status_;
}

std::chrono::milliseconds StartedRun::signalAndTime(int signal, std::chrono::milliseconds timeout) {
  const auto sent = std::chrono::steady_clock::now();
  ::kill(pid_, signal);
  waitForEnd(timeout);
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               sent);
}

bool StartedRun::holds(const fs::path& path) const {
  std::error_code ignored;
  const fs::path wanted = fs::weakly_canonical(path, ignored);
  for (const auto& entry :
       fs::directory_iterator("/proc/" + std::to_string(pid_) + "/fd", ignored)) {
    if (fs::read_symlink(entry.path(), ignored) == wanted) return true;
  }
  return false;
}

bool StartedRun::outputPipeFull() const {
  // Full: a writer would wait, as the program's does. The bytes in the pipe do not tell: a
  // small write that does not fit in the room left on the pipe's last page takes a page of
  // its own, so a pipe written in small pieces is full well before its size in bytes.
  if (pipe_ < 0) return false;
  const int writer =
      ::open(("/proc/self/fd/" + std::to_string(pipe_)).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (writer < 0) return false;
  pollfd room{writer, POLLOUT, 0};
  const bool full = ::poll(&room, 1, 0) == 0;
  ::close(writer);
  return full;
}
std::string StartedRun::readPipe(std::chrono::milliseconds timeout) const {
  pollfd ready{pipe_, POLLIN, 0};
  if (pipe_ < 0 || ::poll(&ready, 1, static_cast<int>(timeout.count())) != 1) return "";
  char buffer[65536];
  const ssize_t n = ::read(pipe_, buffer, sizeof buffer);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

std::string StartedRun::output() const { return readWholeFile(io_.path() / "stdout"); }
std::string StartedRun::errors() const { return readWholeFile(io_.path() / "stderr"); }

}  // namespace duskave::testing
