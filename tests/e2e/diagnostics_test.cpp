// What the built program says besides its screen and its report: --help and --version, which
// answer and touch nothing, and the line on standard error after a failed run, for the
// failures that need the program itself (the environment without DUSKAVE_DRIVES, a real
// window, a real limit on the file size), written only once the terminal is given back.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/command_line.h"
#include "support/golden_screen.h"
#include "support/program_run.h"
#include "support/shell_quoted.h"
#include "support/started_run.h"
#include "support/tmux_screen.h"

namespace duskave::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A board of two entries, one of them with a description file that an operator edited by hand.
struct Board {
  TempDirectory dir;

  explicit Board(const std::vector<std::string>& listing = {"DEMO.ZIP     A demonstration",
                                                            "             more of it",
                                                            "OTHER.ARC    Another"}) {
    dir.writeFile("DUSKAVE.CFG", crlfLines({"Example Board", "C:\\DESC\\", "C:\\LIST.LST", "14"}));
    dir.writeFile("LIST.LST", crlfLines(listing));
    dir.writeFile("DESC/DEMO.EXD", "edited by hand\r\n");
  }
  // Every file with its bytes and its modification time.
  std::map<std::string, std::pair<std::string, fs::file_time_type>> state() const {
    std::map<std::string, std::pair<std::string, fs::file_time_type>> files;
    for (const std::string& name : dir.files()) {
      files[name] = {dir.readFile(name), fs::last_write_time(dir.path() / name)};
    }
    return files;
  }
  // The program run in the board, for a pane: `arguments` after it, `redirection` for the run
  // in the pane's own directory.
  std::string command(const std::string& arguments = "",
                      const std::string& redirection = "") const {
    return "(cd " + shellQuoted(dir.string()) +
           " && DUSKAVE_DRIVES=" + shellQuoted("C=" + dir.string()) + " LC_ALL=C.UTF-8 exec " +
           shellQuoted(programPath()) + arguments + ")" + redirection;
  }
};

RunOptions inBoard(const Board& board, std::vector<std::string> arguments) {
  RunOptions options;
  options.workingDirectory = board.dir.path();
  options.environment["DUSKAVE_DRIVES"] = "C=" + board.dir.string();
  options.arguments = std::move(arguments);
  return options;
}

TEST(CommandLine, HelpAndVersionAnswerAndLeaveTheBoardUntouched) {
  struct Case {
    std::vector<std::string> arguments;
    std::string_view output;
  };
  const std::vector<Case> cases = {
      {{"--help"}, kUsage}, {{"-h"}, kUsage}, {{"--version"}, kVersionLine}};
  Board board;
  const auto before = board.state();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    const RunResult run = runProgram(inBoard(board, c.arguments));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, c.output);
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(board.state(), before);
  }
  // What the usage names, in lines that fit a window of 80 columns.
  for (const char* word : {"DUSKAVE.CFG", "DUSKAVE_DRIVES", "TERM", "NO_COLOR", "man duskave"}) {
    EXPECT_NE(kUsage.find(word), std::string_view::npos) << word;
  }
  for (std::size_t at = 0, end; (end = kUsage.find('\n', at)) != std::string_view::npos;
       at = end + 1) {
    EXPECT_LT(end - at, 80u) << kUsage.substr(at, end - at);
  }
  EXPECT_EQ(kVersionLine, "duskave 1.0.0\n");
}

TEST(CommandLine, EveryOtherArgumentListStartsTheRunAsBefore) {
  const std::vector<std::vector<std::string>> lists = {{"--help", "extra"}, {"-v"}};
  std::vector<std::unique_ptr<Board>> boards;
  std::vector<RunOptions> runs;
  for (const auto& arguments : lists) {
    boards.push_back(std::make_unique<Board>());
    runs.push_back(inBoard(*boards.back(), arguments));
  }
  const std::vector<RunResult> results = runPrograms(runs);
  for (std::size_t i = 0; i < lists.size(); ++i) {
    SCOPED_TRACE(lists[i].front());
    EXPECT_EQ(results[i].status, 0) << results[i].output;
    EXPECT_EQ(results[i].errors, "");
    // The hand-edited file is made anew.
    EXPECT_EQ(boards[i]->dir.readFile("DESC/DEMO.EXD").substr(0, 6), "      ");
    EXPECT_TRUE(boards[i]->dir.exists("DESC/OTHER.EXD"));
  }
}

TEST(CommandLineInTerminal, HelpDrawsNothing) {
  Board board;
  TmuxScreen pane("printf 'before\\n'; " + board.command(" --help"), 80, 25, true);
  ASSERT_EQ(pane.waitForExit(10s), 0) << pane.captureText();
  const ShownScreen screen = pane.capture();
  // Not cleared, no colour, no control sequence: the usage after what was there.
  EXPECT_EQ(rowText(screen, 1), "before" + std::string(74, ' '));
  EXPECT_EQ(rowText(screen, 2).substr(0, 14), "Usage: duskave");
  for (const auto& row : screen) {
    for (const ShownCell& cell : row) {
      EXPECT_TRUE(cell.foreground == -1 && cell.background == -1 && !cell.blink);
    }
  }
  EXPECT_EQ(pane.output().find('\x1b'), std::string::npos);
}

// The failures that need the built program, each with its line on standard error.
TEST(Diagnostics, FailedBoardsOfTheBuiltProgramTellTheirPathAndLine) {
  // Without DUSKAVE_DRIVES, C: is the host's root: the board's C:\LIST.LST is not found there.
  Board unmapped;
  RunOptions withoutDrives;
  withoutDrives.workingDirectory = unmapped.dir.path();
  // A name of more than eight characters before its dot, at line 3.
  Board badName({"DEMO.ZIP     A demonstration", "             more", "README  NOTES.TXT  x"});
  const std::vector<RunResult> runs = runPrograms({withoutDrives, inBoard(badName, {})});
  const std::string here = unmapped.dir.string();
  EXPECT_EQ(runs[0].status, 255);
  EXPECT_EQ(runs[0].errors,
            "duskave: DUSKAVE.CFG:3: File not found at 1C2A:01C1: the listing C:\\LIST.LST is "
            "/LIST.LST, which does not exist; drive C: is / because DUSKAVE_DRIVES is not set "
            "(DUSKAVE_DRIVES='C=" +
                here + "' makes C:\\ the working directory)\n");
  EXPECT_EQ(runs[1].status, 255);
  EXPECT_EQ(runs[1].errors,
            "duskave: LIST.LST:3: Bad file name at 1C2A:022D: the description file "
            "C:\\DESC\\README  NOTES.Exd: the name \"README  NOTES.Exd\" has more than 8 "
            "characters before its \".\"; the line's text up to its first \".\", \"README  "
            "NOTES.\", names the file after the description prefix \"C:\\DESC\\\" (DUSKAVE.CFG "
            "line 2)\n");
}

// A file-size limit of 8 KiB: the write-out of the description file that would pass it is the
// first to fail, at the line whose description filled the buffer before it.
TEST(Diagnostics, AFileSizeLimitTellsTheLineAndTheFile) {
  std::vector<std::string> listing = {"BIG.ZIP      A long description"};
  for (int i = 0; i < 400; ++i)
    listing.push_back("             continuation line " + std::to_string(i));
  Board board(listing);
  // The line that adds the first byte past 17 write-outs of 512 (8 KiB and one more piece):
  // its write-out of the seventeenth piece fails.
  std::size_t bytes =
      std::string("      Extended File Description Compliments of Example Board").size() + 2 + 3 +
      std::string("BIG.ZIP ").size() + 2 + 3;
  std::size_t line = 0;
  for (std::size_t i = 0; i < listing.size(); ++i) {
    bytes += 10 + listing[i].size() - 13 + 2;
    if (bytes > 17 * 512) {
      line = i + 1;
      break;
    }
  }
  StartedRun run(board.dir.path(), false, "ulimit -f 8;");
  ASSERT_EQ(run.waitForEnd(30s), 255);
  EXPECT_EQ(run.errors(), "duskave: LIST.LST:" + std::to_string(line) +
                              ": Disk full at 1C2A:0320: writing the description file "
                              "DESC/BIG.EXD failed: the disk took fewer bytes than were written, "
                              "and the file holds what was written before\n");
}

TEST(DiagnosticsInTerminal, AWindowTooSmallTellsItsSize) {
  Board board;
  TmuxScreen pane(board.command("", " < /dev/null 2>errors.txt"), 80, 15);
  ASSERT_EQ(pane.waitForExit(15s), 255) << pane.captureText();
  EXPECT_EQ(readWholeFile(pane.directory() + "/errors.txt"),
            "duskave: Illegal function call at 1C2A:00C5: the window is 80 x 15, and row 16 does "
            "not fit; the screen is meant for a window of 80 x 25\n");
}

// Standard error on the terminal changes no cell while the run goes on: at the key prompt both
// panes are the same, cell for cell; the line comes only after the run, below the prompt.
TEST(DiagnosticsInTerminal, StandardErrorOnTheTerminalChangesNoCellUntilTheRunHasEnded) {
  const std::vector<std::string> listing = {"DEMO.ZIP     A demonstration", "             more",
                                            "README  NOTES.TXT  x"};
  Board onTerminal(listing);
  Board elsewhere(listing);
  TmuxScreen withErrors(onTerminal.command());
  TmuxScreen without(elsewhere.command("", " 2>/dev/null"));
  ASSERT_TRUE(withErrors.waitForText("Hit any key", 15s)) << withErrors.captureText();
  ASSERT_TRUE(without.waitForText("Hit any key", 15s)) << without.captureText();
  std::this_thread::sleep_for(300ms);
  // The boards' directories differ only where no cell shows them.
  EXPECT_EQ(screenDifference(GoldenScreen{without.capture(), without.cursor()},
                             GoldenScreen{withErrors.capture(), withErrors.cursor()}),
            "");
  ASSERT_EQ(withErrors.runToEnd(), 255);
  ASSERT_EQ(without.runToEnd(), 255);
  // After the run: the line where the other pane's shell prompt is, below the report and the
  // key prompt, and the shell's prompt after it.
  const ShownScreen shown = withErrors.capture();
  const ShownScreen plain = without.capture();
  const int below = promptRow(plain);
  ASSERT_GT(below, 16) << without.captureText();
  for (int row = 1; row < below; ++row) {
    EXPECT_EQ(rowText(shown, row), rowText(plain, row)) << "row " << row;
  }
  EXPECT_EQ(rowText(shown, below).substr(0, 48),
            "duskave: LIST.LST:3: Bad file name at 1C2A:022D:");
  EXPECT_GT(promptRow(shown), below);
}

}  // namespace
}  // namespace duskave::testing
