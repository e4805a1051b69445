/*
 * Starts the built program in a child process with its standard streams tied to files in a
 * temporary directory, waits for it within a time limit, and reads the files back into a result.
 * The parallel form gives each run a thread of its own, and the board forms fill in the options
 * first. Two text checks then pick out the report from the output and judge the line on standard
 * error.
 */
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
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace duskave::testing {

namespace fs = std::filesystem;

std::string crlfLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out += line + "\r\n";
  return out;
}

std::string reportMessage(const std::string& output) {
  // The output ends in CR LF, the message, the location part and its address (four upper-case
  // hexadecimal digits, ":", four more) and CR LF; the message holds no CR and no LF. Read by
  // hand rather than by a regular expression, so that a fuzz input's line of thousands of
  // characters costs no deep recursion.
  static constexpr std::string_view kLocation = " in module DUSKAVE  at address ";
  static constexpr std::size_t kAddressLength = 9;
  const std::size_t tailLength = kLocation.size() + kAddressLength + 2;
  // The tail is 31 + 9 + 2 = 42 bytes; two more must precede it for the CR LF before the message,
  // which also keeps at - 1 in range below.
  if (output.size() < tailLength + 2) return "";
  const std::size_t at = output.size() - tailLength;
  const std::string_view tail = std::string_view(output).substr(at);
  if (!tail.starts_with(kLocation) || !tail.ends_with("\r\n")) return "";
  const std::string_view address = tail.substr(kLocation.size(), kAddressLength);
  for (std::size_t i = 0; i < kAddressLength; ++i) {
    const char c = address[i];
    const bool fits = i == 4 ? c == ':' : (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
    if (!fits) return "";
  }
  // The nearest CR or LF before the location must be the LF of a CR LF pair, so a lone one inside
  // the message gives "" instead of a shortened message.
  const std::size_t lineEnd = output.find_last_of("\r\n", at - 1);
  if (lineEnd == std::string::npos || lineEnd == 0 || output[lineEnd] != '\n' ||
      output[lineEnd - 1] != '\r') {
    return "";
  }
  return output.substr(lineEnd + 1, at - lineEnd - 1);
}

bool isDiagnosticLine(const std::string& errors, const std::string& message) {
  // The first newline must also be the last character, which rules out a second line as well as an
  // unfinished one.
  if (!errors.starts_with("duskave: ") || errors.find('\n') != errors.size() - 1) return false;
  const std::size_t at = errors.find(message + " at ");
  // Offset 9 is just past "duskave: "; further on, the message must follow ": ", as it does after
  // a path and line.
  if (at == std::string::npos || (at != 9 && errors.compare(at - 2, 2, ": ") != 0)) return false;
  const std::string address = errors.substr(at + message.size() + 4, 9);
  return address.size() == 9 && address[4] == ':';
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
    // The lambda copies the options for its thread, and the async policy makes the runs overlap
    // instead of waiting for get().
    started.push_back(std::async(std::launch::async, [options] { return runProgram(options); }));
  }
  std::vector<RunResult> results;
  // Collecting in starting order keeps each result at its options' index, whichever run ends
  // first; get() also rethrows what a run threw.
  for (auto& run : started) results.push_back(run.get());
  return results;
}

std::string programPath() { return DUSKAVE_BINARY; }

std::vector<std::string> programEnvironment() {
  std::vector<std::string> env = {"PATH=/usr/bin:/bin", "LANG=C.UTF-8", "TERM=dumb"};
  if (runsUnderEmulator())
    env.push_back(std::string("QEMU_LD_PREFIX=") + std::getenv("QEMU_LD_PREFIX"));
  return env;
}

bool runsUnderEmulator() { return std::getenv("QEMU_LD_PREFIX") != nullptr; }

RunResult runProgram(const RunOptions& options) {
  TempDirectory io;
  fs::path outPath = io.path() / "stdout", errPath = io.path() / "stderr",
           inPath = io.path() / "stdin";
  {
    // The inner block closes the stream, so the input is wholly written before the child opens it.
    std::ofstream in(inPath, std::ios::binary);
    in << options.input;
  }
  std::vector<std::string> env = programEnvironment();
  for (const auto& [name, value] : options.environment) env.push_back(name + "=" + value);
  // These pointers lead into the strings of env, which must not change from here until the fork.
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
  // Made before the fork: the child of a process with threads may not allocate.
  std::vector<std::string> arguments = options.arguments;
  // Taken only now, since the unprivileged case above replaces the program's path.
  std::vector<char*> argv = {program.data()};
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::setsid();
    // Opened before the privileges are dropped, so the unprivileged user needs no rights to these
    // files.
    int in = ::open(inPath.c_str(), O_RDONLY);
    int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    if (dropPrivileges) {
      constexpr uid_t kNobody = 65534;
      // The user goes last: once it is no longer root, the process may not change its groups.
      if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
        ::_exit(kCannotDropPrivileges);
      }
    }
    if (::chdir(options.workingDirectory.c_str()) != 0) ::_exit(126);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
  int wstatus = 0;
  // WNOHANG returns 0 while the child still runs, so the loop can watch the deadline between naps
  // of 20 ms.
  while (::waitpid(pid, &wstatus, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &wstatus, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  RunResult result;
  // A run killed at the deadline by SIGKILL (9) gives 137.
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  result.output = readWholeFile(outPath);
  result.errors = readWholeFile(errPath);
  return result;
}

}  // namespace duskave::testing
