// Runs the built program as an operator would, in a temporary board directory, without a
// controlling terminal, and collects what it leaves: its standard output, its exit status and
// the files it wrote.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/temp_directory.h"

namespace duskave::testing {

struct RunResult {
  int status = -1;     // exit status, or 128 + signal
  std::string output;  // standard output, byte for byte
  std::string errors;  // standard error
};

struct RunOptions {
  std::filesystem::path workingDirectory;
  std::map<std::string, std::string> environment;  // added to a minimal environment
  std::string input;                               // standard input ("" = /dev/null)
  std::vector<std::string> arguments;              // after the program's name
  int timeoutSeconds = 60;
  // Run as the unprivileged user and group 65534 (nobody) when the tests run as root, so
  // that file permissions apply to the program; it runs from a copy that user can reach, and
  // the directories it needs must let that user in. A run that cannot drop its privileges
  // ends with kCannotDropPrivileges.
  bool unprivileged = false;
};

// The exit status of a run that could not become the unprivileged user.
inline constexpr int kCannotDropPrivileges = 125;

// The program, run in its own session (no controlling terminal).
RunResult runProgram(const RunOptions& options);

// The program run several times at once, one run for each options (each run lasts seconds
// because of the tunes); the results in the same order.
std::vector<RunResult> runPrograms(const std::vector<RunOptions>& runs);

// The program run in a board directory that is drive C: and the current directory.
RunResult runInBoard(const std::filesystem::path& board);

// The program run in several boards at once (each run lasts seconds because of the tunes).
std::vector<RunResult> runInBoards(const std::vector<std::filesystem::path>& boards);

// The path of the built program.
std::string programPath();

// The minimal environment a run of the program starts from ("NAME=value" entries): a PATH, a
// UTF-8 locale and a terminal type that shows no screen, and the library prefix of the
// emulator (QEMU_LD_PREFIX) when the tests run a cross-built program under qemu-user.
std::vector<std::string> programEnvironment();

// Whether the tests run a cross-built program under qemu-user, as the arm64 test preset does
// (it sets QEMU_LD_PREFIX).
bool runsUnderEmulator();

// The message of the report line that ends the output ("" when there is none); the address
// after it is checked for its form only.
std::string reportMessage(const std::string& output);

// Whether standard error holds the one line of a failed run for the report's message:
// "duskave: ", perhaps the path and line, the message, " at " and the address, and what follows
// on the same line.
bool isDiagnosticLine(const std::string& errors, const std::string& message);

// "A\r\nB\r\n" from {"A", "B"}.
std::string crlfLines(const std::vector<std::string>& lines);

}  // namespace duskave::testing
