// How the program's paths land on the host, seen through whole runs: the directory it was
// started in, a directory it may write into but not list, and a drive setting naming nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/program_run.h"

namespace duskave::testing {
namespace {

namespace fs = std::filesystem;

const std::string kHeader = "      Extended File Description Compliments of ";

// A board in `directory`: a configuration with relative paths, a one-entry listing and an
// empty description directory, all crediting `name`.
void writeBoard(const fs::path& directory, const std::string& name) {
  fs::create_directories(directory / "DESC");
  writeWholeFile(directory / "DUSKAVE.CFG", crlfLines({name, "DESC\\", "LIST.LST", "14"}));
  writeWholeFile(directory / "LIST.LST", crlfLines({"DEMO.ZIP     demo"}));
}

std::string demoFile(const std::string& name) {
  return crlfLines({kHeader + name, " ", "DEMO.ZIP ", " ", "          demo"});
}

// The working directory is the one the program was started in, even where a sibling differs
// from it only in letter case and so has the same full path.
TEST(PathMapping, WorksInTheDirectoryItWasStartedInBesideASiblingOfOtherCase) {
  struct Case {
    const char* what;
    const char* here;
    const char* sibling;
    bool siblingIsFile;
    bool defaultDrive;  // DUSKAVE_DRIVES unset, so C: is the host root
  };
  const std::vector<Case> cases = {
      {"beside a directory of exactly the full path's case", "board", "BOARD", false, false},
      {"beside a directory first in byte order", "bbs", "Bbs", false, false},
      {"beside a file of the full path's case", "board", "BOARD", true, true},
  };
  std::vector<std::unique_ptr<TempDirectory>> parents;
  std::vector<RunOptions> runs;
  for (const auto& c : cases) {
    parents.push_back(std::make_unique<TempDirectory>());
    const fs::path parent = parents.back()->path();
    writeBoard(parent / c.here, "Started Here");
    if (c.siblingIsFile) {
      writeWholeFile(parent / c.sibling, "not a directory");
    } else {
      writeBoard(parent / c.sibling, "The Sibling");
    }
    RunOptions options;
    options.workingDirectory = parent / c.here;
    if (!c.defaultDrive) options.environment["DUSKAVE_DRIVES"] = "C=" + parent.string();
    runs.push_back(options);
  }
  const std::vector<RunResult> results = runPrograms(runs);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    const TempDirectory& parent = *parents[i];
    EXPECT_EQ(results[i].status, 0) << results[i].output;
    EXPECT_EQ(parent.readFile(fs::path(c.here) / "DESC/DEMO.EXD"), demoFile("Started Here"));
    if (!c.siblingIsFile) {
      EXPECT_TRUE(fs::is_empty(parent.path() / c.sibling / "DESC"));
    }
  }
}

// An upload box: a description directory that the user may write into and search but not
// list. The new file is made under its upper-case name, as in any other directory.
TEST(PathMapping, MakesFilesInADirectoryThatCannotBeListed) {
  TempDirectory board;
  writeBoard(board.path(), "Upload Box");
  // Write and search for everyone, read for no one: to the unprivileged user that the run
  // drops to, the same as an upload box's 0733; and unreadable to its owner too, for tests
  // that do not run as root.
  ASSERT_EQ(::chmod(board.path().c_str(), 0755), 0);
  const fs::path desc = board.path() / "DESC";
  ASSERT_EQ(::chmod(desc.c_str(), 0333), 0);
  RunOptions options;
  options.workingDirectory = board.path();
  options.environment["DUSKAVE_DRIVES"] = "C=" + board.string();
  options.unprivileged = true;
  const RunResult run = runProgram(options);
  ASSERT_EQ(::chmod(desc.c_str(), 0755), 0);
  if (run.status == kCannotDropPrivileges) {
    GTEST_SKIP() << "the program cannot be run as an unprivileged user here";
  }
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(board.readFile("DESC/DEMO.EXD"), demoFile("Upload Box"));
}

// A drive setting that is there but names no drive maps none: nothing is written under the
// host root, and the first open finds no drive.
TEST(PathMapping, ADriveSettingNamingNothingMapsNoDrive) {
  const std::vector<std::string> settings = {"", ";", ";;", " "};
  std::vector<std::unique_ptr<TempDirectory>> boards;
  std::vector<RunOptions> runs;
  for (const auto& setting : settings) {
    boards.push_back(std::make_unique<TempDirectory>());
    writeBoard(boards.back()->path(), "No Drive");
    RunOptions options;
    options.workingDirectory = boards.back()->path();
    options.environment["DUSKAVE_DRIVES"] = setting;
    runs.push_back(options);
  }
  const std::vector<RunResult> results = runPrograms(runs);
  for (std::size_t i = 0; i < settings.size(); ++i) {
    SCOPED_TRACE("DUSKAVE_DRIVES='" + settings[i] + "'");
    EXPECT_EQ(results[i].status, 255);
    EXPECT_EQ(reportMessage(results[i].output), "Device unavailable");
    EXPECT_TRUE(fs::is_empty(boards[i]->path() / "DESC"));
  }
}

}  // namespace
}  // namespace duskave::testing
