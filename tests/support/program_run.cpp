#include "support/program_run.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace duskave::testing {

namespace fs = std::filesystem;

std::string crlfLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out += line + "\r\n";
  return out;
}

std::string reportMessage(const std::string& output) {
  static const std::regex report(
      "\r\n(.*) in module DUSKAVE  at address [0-9A-F]{4}:[0-9A-F]{4}\r\n$");
  std::smatch match;
  if (!std::regex_search(output, match, report)) return "";
  return match[1];
}

namespace {

RunOptions boardOptions(const fs::path& board) {
  RunOptions options;
  options.workingDirectory = board;
  options.environment["DUSKAVE_DRIVES"] = "C=" + board.string();
  return options;
}

}  // namespace

RunResult runInBoard(const fs::path& board) { return runProgram(boardOptions(board)); }

std::vector<RunResult> runInBoards(const std::vector<fs::path>& boards) {
  std::vector<RunOptions> runs;
  for (const auto& board : boards) runs.push_back(boardOptions(board));
  return runPrograms(runs);
}

std::vector<RunResult> runPrograms(const std::vector<RunOptions>& runs) {
  std::vector<std::future<RunResult>> started;
  for (const auto& options : runs) {
    started.push_back(std::async(std::launch::async, [options] { return runProgram(options); }));
  }
  std::vector<RunResult> results;
  for (auto& run : started) results.push_back(run.get());
  return results;
}

std::string programPath() { return DUSKAVE_BINARY; }

RunResult runProgram(const RunOptions& options) {
  TempDirectory io;
  fs::path outPath = io.path() / "stdout", errPath = io.path() / "stderr",
           inPath = io.path() / "stdin";
  {
    std::ofstream in(inPath, std::ios::binary);
    in << options.input;
  }
  std::vector<std::string> env = {"PATH=/usr/bin:/bin", "LANG=C.UTF-8", "TERM=dumb"};
  for (const auto& [name, value] : options.environment) env.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = programPath();
  const bool dropPrivileges = options.unprivileged && ::geteuid() == 0;
  if (dropPrivileges) {
    // A copy that the unprivileged user can reach, wherever the build lies.
    fs::permissions(io.path(), fs::perms(0755));
    fs::copy_file(program, io.path() / "duskave");
    program = (io.path() / "duskave").string();
  }

  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::setsid();
    int in = ::open(inPath.c_str(), O_RDONLY);
    int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    if (dropPrivileges) {
      constexpr uid_t kNobody = 65534;
      if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
        ::_exit(kCannotDropPrivileges);
      }
    }
    if (::chdir(options.workingDirectory.c_str()) != 0) ::_exit(126);
    char* argv[] = {program.data(), nullptr};
    ::execve(program.c_str(), argv, envp.data());
    ::_exit(127);
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
  int wstatus = 0;
  while (::waitpid(pid, &wstatus, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &wstatus, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  RunResult result;
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  result.output = readWholeFile(outPath);
  result.errors = readWholeFile(errPath);
  return result;
}

}  // namespace duskave::testing
