// The end of a run as an operator meets it: the error report below the banner, the key prompt
// and the terminal given back, in a real terminal (tmux at 80 x 25); the report and the exit
// status with standard output or input redirected; the description files after an error, after
// a full disk and after a run ended from outside by a signal.
#include "runtime/run_end.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include "app/call_site.h"
#include "base/run_time_error.h"
#include "support/eventually.h"
#include "support/golden_screen.h"
#include "support/program_run.h"
#include "support/run_time_errors.h"
#include "support/shell_quoted.h"
#include "support/started_run.h"
#include "support/tmux_screen.h"

namespace duskave::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string kHeader = "      Extended File Description Compliments of ";
const std::string kKeyPrompt = "Hit any key to return to system";

// Entry i of a long listing: an entry line and one continuation line, both with their text
// from column 14, and the description file the run makes of them.
std::string entryName(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "F%06d", i);
  return name;
}
std::string longListing(int entries) {
  std::string listing;
  listing.reserve(static_cast<std::size_t>(entries) * 56);
  for (int i = 0; i < entries; ++i) {
    listing += entryName(i) + ".ZIP  Entry number " + std::to_string(i) + "\r\n";
    listing += "             more text for it\r\n";
  }
  return listing;
}
std::vector<std::string> descriptionLines(int i) {
  return {kHeader + "Example Board",
          " ",
          entryName(i) + ".ZIP ",
          " ",
          "          Entry number " + std::to_string(i),
          "          more text for it"};
}

// A board in a temporary directory: DUSKAVE.CFG naming C:\LIST.LST, with description files
// under C:\DESC\ and a description column of 14.
struct Board {
  TempDirectory dir;

  void configure(const std::string& listing) const {
    dir.writeFile("DUSKAVE.CFG", crlfLines({"Example Board", "C:\\DESC\\", "C:\\LIST.LST", "14"}));
    dir.writeFile("LIST.LST", listing);
    fs::create_directories(dir.path() / "DESC");
  }
  // The description files made so far, in the order of their names.
  std::vector<std::string> descriptionFiles() const {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(dir.path() / "DESC", ignored)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string description(const std::string& name) const { return dir.readFile("DESC/" + name); }
};

// The program run in a tmux pane at 80 x 25 from a board, with an optional redirection or
// pipe. Its own exit status, its process id and its standard error are kept, and so are the
// terminal settings it leaves and any bytes of a key it left unread (read back by the shell
// for a moment after it ends).
class TerminalRun {
 public:
  // `setup` runs in the program's shell just before the program (a limit to set, say).
  explicit TerminalRun(const Board& board, const std::string& redirection = "",
                       const std::string& setup = "")
      : pane_(command(board, redirection, setup)) {}

  const TmuxScreen& pane() const { return pane_; }
  std::string file(const std::string& name) const {
    return readWholeFile(pane_.directory() + "/" + name);
  }

  pid_t pid() const {
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
      std::ifstream in(pane_.directory() + "/pid.txt");
      pid_t pid = 0;
      if (in >> pid && pid > 0) return pid;
      std::this_thread::sleep_for(10ms);
    }
    return 0;
  }
  void signal(int number) const {
    pid_t target = pid();
    ASSERT_GT(target, 0);
    ::kill(target, number);
  }

 private:
  static std::string command(const Board& board, const std::string& redirection,
                             const std::string& setup) {
    std::string dir = board.dir.path().string();
    // The shell's own notices (such as "Terminated") go to a file, away from the screen.
    return "here=$PWD\n"
           "exec 2>shell.txt\n"
           "stty -a > stty-before.txt\n"
           "{ ( cd " +
           shellQuoted(dir) + " && " + setup + " exec env LC_ALL=C.UTF-8 " +
           shellQuoted("DUSKAVE_DRIVES=C=" + dir) + " sh -c 'echo $$ > \"$1\"; exec \"$0\"' " +
           shellQuoted(programPath()) +
           " \"$here/pid.txt\" 2>\"$here/errors.txt\" ); echo $? > \"$here/program-status.txt\"; "
           "} " +
           redirection +
           "\n"
           "s=$(cat program-status.txt)\n"
           "trap '' INT QUIT\n"
           "stty -a > stty.txt\n"
           "saved=$(stty -g); stty -icanon min 0 time 3; head -c 64 > rest.bin; stty \"$saved\"\n"
           "(exit $s)";
  }

  TmuxScreen pane_;
};

// The terminal as the program left it: the settings it found (echo, line editing, the signal
// keys, flow control), the cursor shown where the shell's text begins, the default colours,
// and typed text echoed. `row` is the row the cursor was given back at (0: any row; -1: also
// any column, as after a crash, where the cursor stays where the screen last drew).
void expectTerminalGivenBack(const TerminalRun& run, int row) {
  std::istringstream settings(run.file("stty.txt"));
  std::vector<std::string> words{std::istream_iterator<std::string>(settings), {}};
  for (const char* flag : {"echo", "icanon", "isig", "iexten", "ixon", "opost"}) {
    EXPECT_NE(std::find(words.begin(), words.end(), flag), words.end()) << flag;
  }
  // Every setting as the run found it.
  EXPECT_EQ(run.file("stty.txt"), run.file("stty-before.txt"));
  EXPECT_EQ(run.pane().value("wrap_flag"), "1") << "automatic wrap left off";
  ShownScreen screen = run.pane().capture();
  ShownCursor cursor = run.pane().cursor();
  EXPECT_TRUE(cursor.visible);
  if (row >= 0) {
    int prompt = promptRow(screen);
    ASSERT_GT(prompt, 0) << run.pane().captureText();
    if (row != 0) {
      EXPECT_EQ(prompt, row) << run.pane().captureText();
    }
    for (int column = 1; column <= static_cast<int>(TmuxScreen::kPrompt.size()); ++column) {
      const ShownCell& cell = screen[prompt - 1][column - 1];
      EXPECT_EQ(cell.foreground, -1) << "column " << column;
      EXPECT_EQ(cell.background, -1) << "column " << column;
      EXPECT_FALSE(cell.blink) << "column " << column;
    }
    EXPECT_EQ(cursor.row, prompt);
    EXPECT_EQ(cursor.column, static_cast<int>(TmuxScreen::kPrompt.size()) + 1);
  }
  run.pane().sendKeys("typedtext");
  EXPECT_TRUE(run.pane().waitForText("typedtext", 3s)) << run.pane().captureText();
}

TEST(RunEndInTerminal, MissingConfigurationReportsBelowTheBannerAndWaitsForOneFreshKey) {
  // Ctrl-C ends the prompt as any key does; an arrow key sends three bytes, and none of them
  // may be left for the shell.
  const std::vector<std::string> endingKeys = {"C-c", "Up"};
  std::vector<std::unique_ptr<Board>> boards;
  std::vector<std::unique_ptr<TerminalRun>> runs;
  for (std::size_t i = 0; i < endingKeys.size(); ++i) {
    boards.push_back(std::make_unique<Board>());
    runs.push_back(std::make_unique<TerminalRun>(*boards.back()));
  }
  for (auto& run : runs) {
    ASSERT_TRUE(run->pane().waitForText("THIS ROUTINE", 10s)) << run->pane().captureText();
    // Typed while the opening tune plays: discarded before the prompt waits.
    run->pane().sendKeys("a Enter C-c 'C-\\' Up");
  }
  for (auto& run : runs) {
    ASSERT_TRUE(run->pane().waitForText(kKeyPrompt, 15s)) << run->pane().captureText();
  }
  std::this_thread::sleep_for(700ms);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const TerminalRun& run = *runs[i];
    ASSERT_FALSE(run.pane().exitStatus().has_value()) << "the keys typed early ended the prompt";
    // The banner, the report on row 18 and the prompt on row 20.
    EXPECT_GOLDEN_SCREEN(run.pane(), "missing_config_prompt");
    run.pane().sendKeys(endingKeys[i]);
  }
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const TerminalRun& run = *runs[i];
    SCOPED_TRACE("ending key " + endingKeys[i]);
    EXPECT_EQ(run.pane().waitForExit(5s), 255) << run.pane().captureText();
    EXPECT_EQ(run.file("rest.bin"), "");
    EXPECT_TRUE(isDiagnosticLine(run.file("errors.txt"), "File not found"))
        << run.file("errors.txt");
    expectTerminalGivenBack(run, 21);
  }
}

TEST(RunEndInTerminal, RedirectedOutputOrInputGetsTheReportAndNoPrompt) {
  struct Case {
    std::string redirection;
    int cursorRow;  // where the cursor is given back
    std::string golden;
  };
  // With standard output in a file the screen keeps only what the clear left, and the
  // report's two line ends move the cursor from row 16 (the banner's last locate) to row 18.
  // With standard input from elsewhere the report shows on row 18, and no prompt follows.
  // Standard output closed is the null device: as in a file, and the report is gone.
  const std::vector<Case> cases = {{"> out.txt", 18, "redirected_output_end"},
                                   {"< /dev/null", 19, "redirected_input_end"},
                                   {">&-", 18, "redirected_output_end"}};
  std::vector<std::unique_ptr<Board>> boards;
  std::vector<std::unique_ptr<TerminalRun>> runs;
  for (const Case& c : cases) {
    boards.push_back(std::make_unique<Board>());
    runs.push_back(std::make_unique<TerminalRun>(*boards.back(), c.redirection));
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const TerminalRun& run = *runs[i];
    SCOPED_TRACE(cases[i].redirection);
    // No key is sent: the run ends by itself.
    EXPECT_EQ(run.pane().waitForExit(15s), 255) << run.pane().captureText();
    EXPECT_GOLDEN_SCREEN(run.pane(), cases[i].golden);
    EXPECT_TRUE(isDiagnosticLine(run.file("errors.txt"), "File not found"))
        << run.file("errors.txt");
    if (i == 0) {
      EXPECT_EQ(run.file("out.txt").substr(13 * 78),
                "\r\nFile not found in module DUSKAVE  at address 1C2A:018B\r\n");
    }
    expectTerminalGivenBack(run, cases[i].cursorRow);
  }
}

TEST(RunEndInTerminal, StandardOutputIntoAPipeClosedEarlyLosesNothingElse) {
  // The reader goes away at once; the writes to standard output fail from then on and are
  // ignored, and the run goes on to its normal end.
  Board board;
  board.configure(longListing(3));
  TerminalRun run(board, "| true");
  EXPECT_EQ(run.pane().waitForExit(20s), 0) << run.pane().captureText();
  std::vector<std::string> files = board.descriptionFiles();
  ASSERT_EQ(files.size(), 3u);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(board.description(files[i]), crlfLines(descriptionLines(i)));
  // Only the screen's own cursor moved (to the progress line's last locate): any column.
  expectTerminalGivenBack(run, -1);
}

TEST(RunEndInTerminal, BreakKeysAndSignalsChangeNothingInAnyPhaseOfARun) {
  constexpr int kEntries = 40000;  // a conversion of a few seconds
  Board board;
  board.configure(longListing(kEntries));
  TerminalRun run(board);
  pid_t pid = run.pid();
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(run.pane().waitForText("THIS ROUTINE", 10s)) << run.pane().captureText();
  // SIGINT and SIGQUIT sent to the process without a pause until it is gone, its last moments
  // included.
  std::thread sender([pid] {
    while (::kill(pid, SIGINT) == 0 && ::kill(pid, SIGQUIT) == 0) {
      std::this_thread::yield();
    }
  });
  // Ctrl-C and Ctrl-\ at the terminal from the opening tune through the conversion into the
  // closing tunes. They stop a second after the last description file appeared, well before
  // the tunes end, so that none reaches the shell.
  int duringConversion = 0;
  auto deadline = std::chrono::steady_clock::now() + 90s;
  std::optional<std::chrono::steady_clock::time_point> stopAt;
  while (std::chrono::steady_clock::now() < (stopAt ? *stopAt : deadline)) {
    std::size_t made = board.descriptionFiles().size();
    run.pane().sendKeys("C-c 'C-\\'");
    if (made > 0 && made < kEntries) ++duringConversion;
    if (made == kEntries && !stopAt) stopAt = std::chrono::steady_clock::now() + 1s;
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(run.pane().waitForExit(15s), 0) << run.pane().captureText();
  sender.join();
  EXPECT_GT(duringConversion, 0) << "no break reached the conversion";

  std::vector<std::string> files = board.descriptionFiles();
  ASSERT_EQ(files.size(), static_cast<std::size_t>(kEntries));
  for (int i = 0; i < kEntries; ++i) {
    ASSERT_EQ(board.description(files[i]), crlfLines(descriptionLines(i))) << files[i];
  }
  std::string shown = run.pane().captureText();
  EXPECT_EQ(shown.find("Hit any key"), std::string::npos) << shown;
  EXPECT_EQ(shown.find(" in module "), std::string::npos) << shown;
  // The cursor comes back below the last progress line.
  expectTerminalGivenBack(run, 16);
}

TEST(RunEnd, AnErrorLeavesEveryLineWrittenBeforeItInTheOpenDescriptionFile) {
  // Twenty description lines: two 512-byte pieces reach the disk while the conversion runs,
  // the rest still waits in the channel when the line of 40,000 characters fails to read.
  Board board;
  std::vector<std::string> listing = {"DEMO.ZIP     A demonstration"};
  std::vector<std::string> expected = {kHeader + "Example Board", " ", "DEMO.ZIP ", " ",
                                       "          A demonstration"};
  for (int i = 1; i <= 20; ++i) {
    std::string text = "continuation line " + std::to_string(i) + " of the demonstration";
    listing.push_back(std::string(13, ' ') + text);
    expected.push_back(std::string(10, ' ') + text);
  }
  listing.push_back(std::string(40000, 'x'));
  board.configure(crlfLines(listing));
  ASSERT_GT(crlfLines(expected).size(), 1024u);

  RunResult run = runInBoard(board.dir.path());
  EXPECT_EQ(run.status, 255);
  std::string report = reportText(kIllegalFunctionCall, CallSite::kConvReadLine);
  ASSERT_GE(run.output.size(), report.size());
  EXPECT_EQ(run.output.substr(run.output.size() - report.size()), report);
  EXPECT_TRUE(isDiagnosticLine(run.errors, "Illegal function call")) << run.errors;
  EXPECT_EQ(board.descriptionFiles(), std::vector<std::string>{"DEMO.EXD"});
  EXPECT_EQ(board.description("DEMO.EXD"), crlfLines(expected));
}

// A tmpfs of a few pages mounted on a board's description directory and filled up, so that the
// first write-out of a description file finds no room. Needs the right to mount.
class FullDisk {
 public:
  explicit FullDisk(const fs::path& where) : where_(where) {
    if (::mount("tmpfs", where.c_str(), "tmpfs", 0, "size=16k") != 0) return;
    mounted_ = true;
    int fd = ::open((where / "FILLER").c_str(), O_WRONLY | O_CREAT, 0644);
    char block[512] = {};
    while (fd >= 0 && ::write(fd, block, sizeof block) > 0) {
    }
    if (fd >= 0) ::close(fd);
  }
  ~FullDisk() {
    if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
  }
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;
  bool mounted() const { return mounted_; }

 private:
  fs::path where_;
  bool mounted_ = false;
};

TEST(RunEnd, AFullDiskAtTheLastWriteOutEndsWithDiskFull) {
  struct Case {
    std::string name;
    std::vector<std::string> listing;
    std::string output;  // what standard output ends with
  };
  const std::vector<Case> cases = {
      // A normal end turned into an error end by the close of the last description file.
      {"at the normal end",
       {"DEMO.ZIP     A demonstration"},
       reportText(kDiskFull, CallSite::kRunEnd)},
      // After an error the failing close adds a second report, at the same call site.
      {"after an error",
       {"DEMO.ZIP     A demonstration", std::string(40000, 'x')},
       reportText(kIllegalFunctionCall, CallSite::kConvReadLine) +
           reportText(kDiskFull, CallSite::kConvReadLine)},
  };
  std::vector<std::unique_ptr<Board>> boards;
  std::vector<std::unique_ptr<FullDisk>> disks;
  std::vector<fs::path> paths;
  for (const Case& c : cases) {
    boards.push_back(std::make_unique<Board>());
    boards.back()->configure(crlfLines(c.listing));
    disks.push_back(std::make_unique<FullDisk>(boards.back()->dir.path() / "DESC"));
    if (!disks.back()->mounted()) GTEST_SKIP() << "cannot mount a tmpfs (needs root)";
    paths.push_back(boards.back()->dir.path());
  }
  std::vector<RunResult> runs = runInBoards(paths);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const RunResult& run = runs[i];
    EXPECT_EQ(run.status, 255);
    ASSERT_GE(run.output.size(), cases[i].output.size());
    EXPECT_EQ(run.output.substr(run.output.size() - cases[i].output.size()), cases[i].output);
    // One line, for the first report.
    EXPECT_TRUE(isDiagnosticLine(run.errors, i == 0 ? "Disk full" : "Illegal function call"))
        << run.errors;
    // The bytes of the failed write-out are lost; the file stays, empty.
    EXPECT_EQ(boards[i]->description("DEMO.EXD"), "");
  }
}

// The description files of a long listing whose conversion was stopped from outside: all
// complete, in the listing's order, and the last one ends where the run stopped reading,
// between two listing lines: after its header and its entry's line, with or without the
// continuation line.
void expectCompleteUpToTheStop(const Board& board, int entries) {
  std::vector<std::string> files = board.descriptionFiles();
  ASSERT_GE(files.size(), 2u);
  ASSERT_LT(files.size(), static_cast<std::size_t>(entries)) << "the stop came too late";
  for (std::size_t f = 0; f < files.size(); ++f) {
    int entry = static_cast<int>(f);
    ASSERT_EQ(files[f], entryName(entry) + ".EXD");
    std::string content = board.description(files[f]);
    std::vector<std::string> lines = descriptionLines(entry);
    if (f + 1 < files.size()) {
      ASSERT_EQ(content, crlfLines(lines)) << files[f];
      continue;
    }
    EXPECT_TRUE(content == crlfLines(lines) ||
                content == crlfLines({lines.begin(), lines.end() - 1}))
        << files[f] << ":\n"
        << content;
  }
}

TEST(RunEndInTerminal, ARunEndedBySignalGivesTheTerminalBackAndKeepsTheFilesWritten) {
  constexpr int kEntries = 300000;
  enum class When { kConversion, kOpeningTune, kAtKeyPrompt };
  struct Case {
    std::string name;
    int signal;
    When when;
    bool filesKept;  // the description files are written out and closed
    int cursorRow;   // as expectTerminalGivenBack takes it
  };
  // The opening-tune case first, so that its signal comes while the tune still plays.
  const std::vector<Case> cases = {
      {"SIGTERM in the opening tune", SIGTERM, When::kOpeningTune, true, 17},
      {"SIGTERM in the conversion", SIGTERM, When::kConversion, true, 16},
      {"SIGHUP in the conversion", SIGHUP, When::kConversion, true, 16},
      // The other signals that end a process by default end the run as SIGTERM does.
      {"SIGUSR2 in the conversion", SIGUSR2, When::kConversion, true, 16},
      {"SIGALRM in the conversion", SIGALRM, When::kConversion, true, 16},
      {"SIGXCPU in the conversion", SIGXCPU, When::kConversion, true, 16},
      {"SIGSEGV in the conversion", SIGSEGV, When::kConversion, false, -1},
      {"SIGTERM at the key prompt", SIGTERM, When::kAtKeyPrompt, true, 21},
  };
  static const std::string listing = longListing(kEntries);
  std::vector<std::unique_ptr<Board>> boards;
  std::vector<std::unique_ptr<TerminalRun>> runs;
  for (const Case& c : cases) {
    boards.push_back(std::make_unique<Board>());
    if (c.when != When::kAtKeyPrompt) boards.back()->configure(listing);
    runs.push_back(std::make_unique<TerminalRun>(*boards.back()));
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const TerminalRun& run = *runs[i];
    switch (cases[i].when) {
      case When::kConversion: {
        auto deadline = std::chrono::steady_clock::now() + 20s;
        while (boards[i]->descriptionFiles().size() < 2 &&
               std::chrono::steady_clock::now() < deadline) {
          std::this_thread::sleep_for(5ms);
        }
        break;
      }
      case When::kOpeningTune:
        ASSERT_TRUE(run.pane().waitForText("THIS ROUTINE", 10s)) << run.pane().captureText();
        break;
      case When::kAtKeyPrompt:
        ASSERT_TRUE(run.pane().waitForText(kKeyPrompt, 15s)) << run.pane().captureText();
        break;
    }
    const pid_t pid = run.pid();
    run.signal(cases[i].signal);
    if (cases[i].when == When::kOpeningTune) {
      // The tune stops at the signal: the run does not wait for the rest of its 2.9 s.
      const auto deadline = std::chrono::steady_clock::now() + 1500ms;
      while (::kill(pid, 0) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
      }
      EXPECT_NE(::kill(pid, 0), 0) << "the run waited for its tune";
    }
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const TerminalRun& run = *runs[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run.pane().waitForExit(15s), 128 + c.signal) << run.pane().captureText();
    std::string shown = run.pane().captureText();
    if (c.when != When::kAtKeyPrompt) {
      EXPECT_EQ(shown.find(" in module "), std::string::npos);
    }
    expectTerminalGivenBack(run, c.cursorRow);

    if (c.when == When::kOpeningTune) {
      EXPECT_TRUE(boards[i]->descriptionFiles().empty());
    }
    if (c.when == When::kConversion && c.filesKept) {
      expectCompleteUpToTheStop(*boards[i], kEntries);
    }
  }
}

TEST(RunEndInTerminal, ATerminalThatHangsUpInTheConversionLeavesTheFilesComplete) {
  constexpr int kEntries = 300000;
  Board board;
  board.configure(longListing(kEntries));
  TerminalRun run(board);
  pid_t pid = run.pid();
  ASSERT_GT(pid, 0);
  auto deadline = std::chrono::steady_clock::now() + 20s;
  while (board.descriptionFiles().size() < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  run.pane().closePane();
  deadline = std::chrono::steady_clock::now() + 15s;
  while (::kill(pid, 0) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_NE(::kill(pid, 0), 0) << "the program outlived its terminal";
  expectCompleteUpToTheStop(board, kEntries);
}

// ---------------------------------------------------------------------------------------------
// Every run ends cleanly: a stop that always comes, the keys typed meanwhile, the limits.

// Every 5 ms: some of the conditions list a directory of many files.
template <typename Condition>
bool waitUntil(Condition condition, std::chrono::milliseconds timeout) {
  return eventually(std::move(condition), timeout, 5ms);
}

// The configuration of a board whose listing is C:\<listing>.
void configureListing(const Board& board, const std::string& listing) {
  board.dir.writeFile("DUSKAVE.CFG",
                      crlfLines({"Example Board", "C:\\DESC\\", "C:\\" + listing, "14"}));
  fs::create_directories(board.dir.path() / "DESC");
}

// Signalled inside a host call that waits for another process, or inside a line that never
// ends, the run still ends within a second, by the signal, with every file closed before
// complete; and the cases that need no signal end as documented.
TEST(RunStop, ARunEndsWithinASecondOfSigtermWhateverCallItIsIn) {
  constexpr int kEntries = 300000;
  enum class Kind {
    kFifoListingWithoutWriter,
    kZeroConfiguration,
    kZeroListing,
    kStalledStandardOutput,
    kUser1ThenTerm,
    kFifoListingWriterLate,
    kClosingTune,
  };
  struct Case {
    std::string name;
    Kind kind;
  };
  const std::vector<Case> cases = {
      {"a FIFO listing that no writer opens", Kind::kFifoListingWithoutWriter},
      {"DUSKAVE.CFG reaching /dev/zero", Kind::kZeroConfiguration},
      {"the listing reaching /dev/zero", Kind::kZeroListing},
      {"standard output into a pipe whose reader stalls", Kind::kStalledStandardOutput},
      {"SIGUSR1, then SIGTERM", Kind::kUser1ThenTerm},
      {"a FIFO listing whose writer comes late", Kind::kFifoListingWriterLate},
      // The tune's wait is cut short by the request itself: the run's own end closes the last
      // description file, which the watcher's last resort would leave unwritten.
      {"the first closing tune", Kind::kClosingTune},
  };
  static const std::string listing = longListing(kEntries);
  std::vector<std::unique_ptr<Board>> boards;
  std::vector<std::unique_ptr<StartedRun>> runs;
  int heldWriter = -1;
  constexpr int kFedEntries = 4;
  for (const Case& c : cases) {
    boards.push_back(std::make_unique<Board>());
    const Board& board = *boards.back();
    const fs::path root = board.dir.path();
    switch (c.kind) {
      case Kind::kFifoListingWithoutWriter:
      case Kind::kFifoListingWriterLate:
        configureListing(board, "LIST.LST");
        ASSERT_EQ(::mkfifo((root / "LIST.LST").c_str(), 0600), 0);
        break;
      case Kind::kZeroConfiguration:
        fs::create_symlink("/dev/zero", root / "DUSKAVE.CFG");
        break;
      case Kind::kZeroListing:
        configureListing(board, "ZERO.LST");
        fs::create_symlink("/dev/zero", root / "ZERO.LST");
        break;
      case Kind::kStalledStandardOutput:
        board.configure(listing);
        break;
      case Kind::kUser1ThenTerm:
        // A listing fed through a FIFO whose writer stays open: the run cannot finish before
        // the signals come, however slowly this test gets to them.
        configureListing(board, "LIST.LST");
        ASSERT_EQ(::mkfifo((root / "LIST.LST").c_str(), 0600), 0);
        break;
      case Kind::kClosingTune:
        board.configure(longListing(2));
        break;
    }
    runs.push_back(std::make_unique<StartedRun>(root, c.kind == Kind::kStalledStandardOutput));
    ASSERT_GT(runs.back()->pid(), 0);
  }
  std::vector<std::chrono::milliseconds> took(cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    StartedRun& run = *runs[i];
    const fs::path root = boards[i]->dir.path();
    // Each is signalled once it is inside the call that waits (after the opening tune).
    switch (cases[i].kind) {
      case Kind::kFifoListingWithoutWriter:
        ASSERT_TRUE(waitUntil([&] { return run.holds(root / "LIST.LST"); }, 20s));
        std::this_thread::sleep_for(300ms);
        took[i] = run.signalAndTime(SIGTERM);
        break;
      case Kind::kZeroConfiguration:
      case Kind::kZeroListing:
        ASSERT_TRUE(waitUntil([&] { return run.holds("/dev/zero"); }, 20s));
        std::this_thread::sleep_for(300ms);
        took[i] = run.signalAndTime(SIGTERM);
        break;
      case Kind::kStalledStandardOutput:
        ASSERT_TRUE(waitUntil([&] { return run.outputPipeFull(); }, 30s));
        std::this_thread::sleep_for(300ms);
        took[i] = run.signalAndTime(SIGTERM);
        break;
      case Kind::kUser1ThenTerm: {
        ASSERT_TRUE(waitUntil([&] { return run.holds(root / "LIST.LST"); }, 20s));
        heldWriter = ::open((root / "LIST.LST").c_str(), O_WRONLY);
        ASSERT_GE(heldWriter, 0);
        const std::string entries = longListing(kFedEntries);
        ASSERT_EQ(::write(heldWriter, entries.data(), entries.size()),
                  static_cast<ssize_t>(entries.size()));
        ASSERT_TRUE(waitUntil(
            [&] {
              return boards[i]->descriptionFiles().size() >= static_cast<std::size_t>(kFedEntries);
            },
            20s));
        ::kill(run.pid(), SIGUSR1);
        took[i] = run.signalAndTime(SIGTERM);
        break;
      }
      case Kind::kFifoListingWriterLate: {
        ASSERT_TRUE(waitUntil([&] { return run.holds(root / "LIST.LST"); }, 20s));
        std::this_thread::sleep_for(500ms);
        int writer = ::open((root / "LIST.LST").c_str(), O_WRONLY);
        ASSERT_GE(writer, 0);
        const std::string text = crlfLines({"LATE.ZIP     Written late"});
        EXPECT_EQ(::write(writer, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        ::close(writer);
        break;
      }
      case Kind::kClosingTune: {
        // The listing closed with the last description file still open: the tunes play.
        const fs::path last = root / "DESC" / (entryName(1) + ".EXD");
        ASSERT_TRUE(
            waitUntil([&] { return run.holds(last) && !run.holds(root / "LIST.LST"); }, 20s));
        std::this_thread::sleep_for(300ms);
        took[i] = run.signalAndTime(SIGTERM);
        break;
      }
    }
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    StartedRun& run = *runs[i];
    const Board& board = *boards[i];
    const std::optional<int> status = run.waitForEnd(30s);
    ASSERT_TRUE(status.has_value()) << "the run did not end";
    // Ended by the signal: nothing on standard error; ended with a report: its line.
    if (*status == 255) {
      EXPECT_TRUE(isDiagnosticLine(run.errors(), reportMessage(run.output()))) << run.errors();
    } else {
      EXPECT_EQ(run.errors(), "");
    }
    switch (cases[i].kind) {
      case Kind::kFifoListingWriterLate:
        EXPECT_EQ(*status, 0) << run.output();
        EXPECT_EQ(board.description("LATE.EXD"),
                  crlfLines({kHeader + "Example Board", " ", "LATE.ZIP ", " ",
                             "          Written late"}));
        continue;
      default:
        break;
    }
    if (cases[i].kind == Kind::kUser1ThenTerm) {
      // SIGUSR1 ends a run too, and the last signal taken before the end names it: SIGTERM
      // when both came in time, SIGUSR1 when the run had ended on it before SIGTERM came. A
      // SIGUSR1 that disabled SIGTERM would leave the run waiting in its read for ever.
      EXPECT_TRUE(*status == 128 + SIGTERM || *status == 128 + SIGUSR1) << *status;
    } else {
      EXPECT_EQ(*status, 128 + SIGTERM);
    }
    EXPECT_LT(took[i], 1000ms) << "the stop took " << took[i].count() << " ms";
    EXPECT_EQ(run.output().find(" in module "), std::string::npos) << run.output();
    if (cases[i].kind == Kind::kStalledStandardOutput) expectCompleteUpToTheStop(board, kEntries);
    if (cases[i].kind == Kind::kUser1ThenTerm) {
      expectCompleteUpToTheStop(board, kFedEntries + 1);
    }
    if (cases[i].kind == Kind::kClosingTune) {
      for (int entry = 0; entry < 2; ++entry) {
        EXPECT_EQ(board.description(entryName(entry) + ".EXD"), crlfLines(descriptionLines(entry)));
      }
    }
  }
  if (heldWriter >= 0) ::close(heldWriter);
}

// Whether this build of the program can run under an address-space or handle limit: the
// sanitizers' shadow memory cannot, and their checks take handles of their own (a pipe to
// probe memory), so that they report errors of their own under a handle limit.
constexpr bool kTightLimitsWork =
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    false;
#else
    true;
#endif

// A report line at the end of standard output: its message.
std::optional<std::string> reportedMessage(const std::string& output) {
  static const std::regex kReport(
      "\r\n([A-Za-z/ ]+) in module DUSKAVE  at address [0-9A-F]{4}:[0-9A-F]{4}\r\n$");
  std::smatch match;
  if (!std::regex_search(output, match, kReport)) return std::nullopt;
  return match[1].str();
}

// Under limits of memory, threads, handles and file size the run ends with the report of the
// fitting error and 255, or normally; never with an abort, and with every file closed before
// complete.
TEST(RunStop, ResourceLimitsEndWithAReportOrNormallyNeverWithAnAbort) {
  struct Case {
    std::string name;
    std::string shell;
    std::vector<std::string> prefix;
    std::vector<std::string> messages;  // the fitting reports
  };
  std::vector<Case> cases;
  // Under qemu-user the limits bind the emulator too, whose own translation buffer (128 MB)
  // and threads they refuse before the program runs; it aborts then.
  const bool emulated = testing::runsUnderEmulator();
  std::string untested;
  if (emulated) untested = "memory and thread limits untested: they bind the emulator itself";
  if (kTightLimitsWork && !emulated) {
    for (int kb : {8000, 9000, 10000, 12000, 16000, 20000, 24000, 30000, 39500, 48000, 60000}) {
      cases.push_back({"ulimit -v " + std::to_string(kb),
                       "ulimit -v " + std::to_string(kb) + ";",
                       {},
                       {"Out of memory", "Out of string space"}});
    }
  }
  for (int n : {4, 5, 6, 7}) {
    if (!kTightLimitsWork) break;
    cases.push_back({"ulimit -n " + std::to_string(n),
                     "ulimit -n " + std::to_string(n) + ";",
                     {},
                     {"Too many files"}});
  }
  // Handles enough for the run's own and its two files: a normal end, whether the limit leaves
  // room for handles on the directories too or not (no fitting report: it must end normally).
  for (int n : {8, 20, 24}) {
    if (!kTightLimitsWork) break;
    cases.push_back(
        {"ulimit -n " + std::to_string(n), "ulimit -n " + std::to_string(n) + ";", {}, {}});
  }
  cases.push_back({"ulimit -f 8", "ulimit -f 8;", {}, {"Disk full"}});
  // The thread limit binds only a user without the right to pass it: the runs drop to nobody.
  std::vector<std::string> asNobody;
  if (::geteuid() == 0 && !emulated) {
    asNobody = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    if (std::system(("/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups test -x " +
                     shellQuoted(programPath()) + " 2>/dev/null")
                        .c_str()) != 0) {
      untested =
          "thread limits untested: nobody cannot run the program here (setpriv missing, or "
          "the build directory closed to others)";
    }
  }
  if (untested.empty()) {
    for (int u : {1, 2}) {
      cases.push_back({"ulimit -u " + std::to_string(u),
                       "ulimit -u " + std::to_string(u) + ";",
                       asNobody,
                       {"Out of memory"}});
    }
  }
  const std::vector<std::string> listing = {"ALPHA.ZIP    First", "BETA.ZIP     Second"};
  std::string big = "GAMMA.ZIP    Third, long\r\n";
  for (int i = 0; i < 200; ++i)
    big += "             a long continuation line, number " + std::to_string(i) + "\r\n";
  std::vector<std::unique_ptr<Board>> boards;
  std::vector<std::unique_ptr<StartedRun>> runs;
  for (const Case& c : cases) {
    boards.push_back(std::make_unique<Board>());
    boards.back()->configure(crlfLines(listing) + big);
    if (!c.prefix.empty()) {
      // Open to nobody, who runs the program.
      for (const auto& entry : fs::recursive_directory_iterator(boards.back()->dir.path())) {
        fs::permissions(entry.path(), fs::perms::all, fs::perm_options::add);
      }
      fs::permissions(boards.back()->dir.path(), fs::perms::all, fs::perm_options::add);
    }
    runs.push_back(
        std::make_unique<StartedRun>(boards.back()->dir.path(), false, c.shell, c.prefix));
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    StartedRun& run = *runs[i];
    const std::optional<int> status = run.waitForEnd(60s);
    ASSERT_TRUE(status.has_value()) << "the run did not end";
    const std::string output = run.output();
    if (*status == 255) {
      EXPECT_TRUE(isDiagnosticLine(run.errors(), reportMessage(output))) << run.errors();
    } else {
      EXPECT_EQ(run.errors(), "");
    }
    if (*status == 255) {
      const std::optional<std::string> message = reportedMessage(output);
      ASSERT_TRUE(message.has_value()) << "no report at the end of:\n" << output;
      EXPECT_NE(std::find(cases[i].messages.begin(), cases[i].messages.end(), *message),
                cases[i].messages.end())
          << *message;
    } else {
      EXPECT_EQ(*status, 0) << output;
    }
    // The files closed before the end are complete.
    const std::vector<std::string> files = boards[i]->descriptionFiles();
    if (*status == 0) {
      EXPECT_EQ(files.size(), 3u);
    }
    for (const std::string& file : files) {
      if (file == "ALPHA.EXD" && files.size() > 1) {
        EXPECT_EQ(boards[i]->description(file), crlfLines({kHeader + "Example Board", " ",
                                                           "ALPHA.ZIP ", " ", "          First"}));
      }
    }
  }
  if (!untested.empty()) GTEST_SKIP() << untested;
}

// The pane's terminal settings, read from outside while the program runs.
std::string paneSettings(const TerminalRun& run) {
  return runShell("stty -a -F " + shellQuoted(run.pane().value("pane_tty")) + " 2>&1");
}

bool hasWord(const std::string& text, const std::string& word) {
  std::istringstream in(text);
  std::vector<std::string> words{std::istream_iterator<std::string>(in), {}};
  return std::find(words.begin(), words.end(), word) != words.end();
}

char processState(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), {});
  const std::size_t close = all.rfind(')');
  return close == std::string::npos || close + 2 >= all.size() ? '?' : all[close + 2];
}

// Keys typed during the run are neither echoed nor acted on, and none reaches the shell after
// it, whatever the end: normal, by a signal in the conversion, by a signal while the run reads
// the keyboard as its listing (where Enter arrives as LF, so that the line never ends).
TEST(RunStopInTerminal, KeysTypedDuringARunNeverReachTheShellWhateverTheEnd) {
  enum class End { kNormal, kSignal, kKeyboardListing };
  struct Case {
    std::string name;
    End end;
  };
  const std::vector<Case> cases = {{"a normal end", End::kNormal},
                                   {"SIGTERM in the conversion", End::kSignal},
                                   {"SIGTERM while KYBD: is the listing", End::kKeyboardListing}};
  static const std::string listing = longListing(300000);
  std::vector<std::unique_ptr<Board>> boards;
  std::vector<std::unique_ptr<TerminalRun>> runs;
  for (const Case& c : cases) {
    boards.push_back(std::make_unique<Board>());
    switch (c.end) {
      case End::kNormal:
        boards.back()->configure(longListing(3));
        break;
      case End::kSignal:
        boards.back()->configure(listing);
        break;
      case End::kKeyboardListing:
        boards.back()->dir.writeFile("DUSKAVE.CFG",
                                     crlfLines({"Example Board", "C:\\DESC\\", "KYBD:", "14"}));
        fs::create_directories(boards.back()->dir.path() / "DESC");
        break;
    }
    runs.push_back(std::make_unique<TerminalRun>(*boards.back()));
  }
  for (auto& run : runs) {
    ASSERT_TRUE(run->pane().waitForText("THIS ROUTINE", 10s)) << run->pane().captureText();
    run->pane().sendKeys("'echo LEAKED_$((6*7))' Enter");
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const TerminalRun& run = *runs[i];
    if (cases[i].end == End::kNormal) continue;
    if (cases[i].end == End::kSignal) {
      ASSERT_TRUE(waitUntil([&] { return boards[i]->descriptionFiles().size() >= 2; }, 20s));
    } else {
      // Past the opening tune the run reads the keys as its listing's first line.
      std::this_thread::sleep_for(3500ms);
      run.pane().sendKeys("'more keys' Enter");
      std::this_thread::sleep_for(300ms);
    }
    run.pane().sendKeys("'echo LEAKED_$((6*7))' Enter");
    std::this_thread::sleep_for(100ms);
    run.signal(SIGTERM);
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const TerminalRun& run = *runs[i];
    const int expected = cases[i].end == End::kNormal ? 0 : 128 + SIGTERM;
    EXPECT_EQ(run.pane().waitForExit(20s), expected) << run.pane().captureText();
    EXPECT_EQ(run.file("rest.bin"), "") << "typed keys were left for the shell";
    const std::string shown = run.pane().captureText();
    EXPECT_EQ(shown.find("LEAKED"), std::string::npos) << shown;
    EXPECT_EQ(run.file("errors.txt"), "");
    expectTerminalGivenBack(run, cases[i].end == End::kNormal ? 16 : 0);
    if (cases[i].end == End::kSignal) expectCompleteUpToTheStop(*boards[i], 300000);
    if (cases[i].end == End::kKeyboardListing) {
      EXPECT_TRUE(boards[i]->descriptionFiles().empty());
    }
  }
}

// A file-size limit is "Disk full" through the normal error path: the report, the key prompt,
// 255, the terminal given back; the file holds what the limit let through.
TEST(RunStopInTerminal, AFileSizeLimitEndsWithDiskFullAndTheTerminalIntact) {
  Board board;
  std::vector<std::string> listing = {"BIG.ZIP      A long description"};
  for (int i = 0; i < 400; ++i) {
    listing.push_back("             continuation line " + std::to_string(i) + " of BIG");
  }
  board.configure(crlfLines(listing));
  TerminalRun run(board, "", "ulimit -f 8;");
  ASSERT_TRUE(run.pane().waitForText(kKeyPrompt, 20s)) << run.pane().captureText();
  EXPECT_NE(run.pane().captureText().find("Disk full in module DUSKAVE"), std::string::npos)
      << run.pane().captureText();
  std::this_thread::sleep_for(700ms);  // past the prompt's pause, which throws keys away
  run.pane().sendKeys("x");
  EXPECT_EQ(run.pane().waitForExit(10s), 255) << run.pane().captureText();
  EXPECT_TRUE(isDiagnosticLine(run.file("errors.txt"), "Disk full")) << run.file("errors.txt");
  // What the limit let through (dash counts it in 512-byte blocks), in whole write-outs.
  std::vector<std::string> complete = {kHeader + "Example Board", " ", "BIG.ZIP ", " ",
                                       "          A long description"};
  for (int i = 0; i < 400; ++i) {
    complete.push_back("          continuation line " + std::to_string(i) + " of BIG");
  }
  const std::string held = board.description("BIG.EXD");
  EXPECT_TRUE(held.size() == 4096 || held.size() == 8192) << held.size();
  EXPECT_EQ(held, crlfLines(complete).substr(0, held.size()));
  expectTerminalGivenBack(run, 0);
}

// Job control from outside: SIGTSTP gives the terminal back and stops the run; SIGCONT sets
// the run's settings and modes again and draws the whole screen again; the run then ends
// normally. A run stopped (SIGSTOP) and continued while a job-control shell has taken the
// terminal back goes on in the background and ends, with the terminal as the shell had it.
TEST(RunStopInTerminal, AStopAndAContinueFromOutsideLeaveTheRightModesAndAWholeScreen) {
  constexpr int kEntries = 40000;
  Board board;
  board.configure(longListing(kEntries));
  TerminalRun run(board);
  const pid_t pid = run.pid();
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(waitUntil([&] { return board.descriptionFiles().size() >= 2; }, 20s));
  ::kill(pid, SIGTSTP);
  ASSERT_TRUE(waitUntil([&] { return processState(pid) == 'T'; }, 5s)) << "not stopped";
  // Given back while stopped: the cursor shown, wrap on, the settings the run found.
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(run.pane().cursor().visible);
  EXPECT_EQ(run.pane().value("wrap_flag"), "1");
  const std::string stopped = paneSettings(run);
  EXPECT_TRUE(hasWord(stopped, "echo") && hasWord(stopped, "icanon")) << stopped;
  // What another program draws meanwhile: the screen cleared.
  {
    const int tty = ::open(run.pane().value("pane_tty").c_str(), O_WRONLY | O_NOCTTY);
    ASSERT_GE(tty, 0);
    const std::string clear = "\x1b[0m\x1b[H\x1b[2J";
    EXPECT_EQ(::write(tty, clear.data(), clear.size()), static_cast<ssize_t>(clear.size()));
    ::close(tty);
  }
  ::kill(pid, SIGCONT);
  // The whole screen again: the banner's rows, blue, and the run's modes.
  EXPECT_TRUE(waitUntil(
      [&] {
        ShownScreen screen = run.pane().capture();
        return screen[3][0].background == 4 && screen[15][0].background == 4 &&
               rowText(screen, 1).find_first_not_of(' ') == std::string::npos;
      },
      5s))
      << run.pane().captureText();
  EXPECT_TRUE(run.pane().waitForText("THIS ROUTINE", 5s)) << run.pane().captureText();
  EXPECT_FALSE(run.pane().cursor().visible);
  EXPECT_EQ(run.pane().value("wrap_flag"), "0");
  const std::string continued = paneSettings(run);
  EXPECT_TRUE(hasWord(continued, "-echo") && hasWord(continued, "-icanon")) << continued;
  EXPECT_EQ(run.pane().waitForExit(60s), 0) << run.pane().captureText();
  expectTerminalGivenBack(run, 16);
  EXPECT_EQ(board.descriptionFiles().size(), static_cast<std::size_t>(kEntries));

  // The background case: bash with job control, the program its job.
  Board background;
  background.configure(longListing(kEntries));
  const std::string dir = background.dir.path().string();
  TmuxScreen jobs(
      "stty -a > stty-before.txt\n"
      "bash --norc --noprofile -c " +
      shellQuoted("set -m; cd " + shellQuoted(dir) + " && env LC_ALL=C.UTF-8 " +
                  shellQuoted("DUSKAVE_DRIVES=C=" + dir) +
                  " sh -c 'echo $$ > \"$1\"; exec \"$0\"' " + shellQuoted(programPath()) +
                  " \"$OLDPWD/pid.txt\" 2>/dev/null;"
                  " pid=$(cat \"$OLDPWD/pid.txt\");"
                  " while [ -e /proc/$pid ]; do sleep 0.05; done") +
      "\nstty -a > stty.txt");

  pid_t job = 0;
  ASSERT_TRUE(waitUntil(
      [&] {
        std::ifstream in(jobs.directory() + "/pid.txt");
        return static_cast<bool>(in >> job) && job > 0;
      },
      10s));
  ASSERT_TRUE(waitUntil([&] { return background.descriptionFiles().size() >= 2; }, 20s));
  ::kill(job, SIGSTOP);
  ASSERT_TRUE(waitUntil([&] { return processState(job) == 'T'; }, 5s));
  std::this_thread::sleep_for(300ms);  // the shell takes the terminal back
  ::kill(job, SIGCONT);
  EXPECT_EQ(jobs.waitForExit(60s), 0) << jobs.captureText();
  EXPECT_EQ(background.descriptionFiles().size(), static_cast<std::size_t>(kEntries));
  EXPECT_EQ(readWholeFile(jobs.directory() + "/stty.txt"),
            readWholeFile(jobs.directory() + "/stty-before.txt"));
  EXPECT_TRUE(jobs.cursor().visible);
  EXPECT_EQ(jobs.value("wrap_flag"), "1");
}

// The last resort: a main thread that never comes back from a call (held here by a tracer, as
// a host call that nothing can cut short would hold it) cannot carry out the end. The watcher
// then gives the terminal back itself after the grace time, and the process ends by the signal
// within a second; the files closed before are complete, and the keys typed meanwhile are gone.
TEST(RunStopInTerminal, AMainThreadThatNeverComesBackIsEndedByTheWatcherWithinASecond) {
  constexpr int kEntries = 300000;
  Board board;
  board.configure(longListing(kEntries));
  TerminalRun run(board);
  const pid_t pid = run.pid();
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(waitUntil([&] { return board.descriptionFiles().size() >= 3; }, 20s));
  // The main thread alone is held; the process's other threads go on.
  if (::ptrace(PTRACE_SEIZE, pid, nullptr, nullptr) != 0) {
    GTEST_SKIP() << "cannot trace the program here";
  }
  ASSERT_EQ(::ptrace(PTRACE_INTERRUPT, pid, nullptr, nullptr), 0);
  int wstatus = 0;
  ASSERT_EQ(::waitpid(pid, &wstatus, __WALL), pid);
  ASSERT_TRUE(WIFSTOPPED(wstatus));
  run.pane().sendKeys("'echo LEAKED_$((6*7))' Enter");
  std::this_thread::sleep_for(200ms);
  const auto sent = std::chrono::steady_clock::now();
  ::kill(pid, SIGTERM);
  bool ended = false;
  const auto deadline = sent + 10s;
  while (!ended && std::chrono::steady_clock::now() < deadline) {
    const pid_t got = ::waitpid(pid, &wstatus, __WALL | WNOHANG);
    if (got == pid && (WIFEXITED(wstatus) || WIFSIGNALED(wstatus))) ended = true;
    if (got == pid && WIFSTOPPED(wstatus)) {
      // A stop of the traced thread (a signal on its way, or the group's end): let it go on.
      ::ptrace(PTRACE_LISTEN, pid, nullptr, nullptr);
    }
    if (!ended) std::this_thread::sleep_for(1ms);
  }
  const auto took = std::chrono::steady_clock::now() - sent;
  ASSERT_TRUE(ended) << "the process outlived the grace time";
  EXPECT_TRUE(WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == SIGTERM) << wstatus;
  EXPECT_GE(took, 400ms) << "the watcher did not give the run its grace time";
  EXPECT_LT(took, 1000ms);
  EXPECT_EQ(run.pane().waitForExit(10s), 128 + SIGTERM) << run.pane().captureText();
  EXPECT_EQ(run.file("rest.bin"), "");
  EXPECT_EQ(run.pane().captureText().find("LEAKED"), std::string::npos);
  expectTerminalGivenBack(run, -1);
  // Every file closed before the stop is complete; the open one may lack its buffered lines.
  std::vector<std::string> files = board.descriptionFiles();
  ASSERT_GE(files.size(), 3u);
  for (std::size_t f = 0; f + 1 < files.size(); ++f) {
    ASSERT_EQ(board.description(files[f]), crlfLines(descriptionLines(static_cast<int>(f))))
        << files[f];
  }
}

}  // namespace
}  // namespace duskave::testing
