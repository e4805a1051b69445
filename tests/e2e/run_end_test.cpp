// The end of a run as an operator meets it: the error report below the banner, the key prompt
// and the terminal given back, in a real terminal (tmux at 80 x 25); the report and the exit
// status with standard output or input redirected; the description files after an error, after
// a full disk and after a run ended from outside by a signal.
#include "runtime/run_end.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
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
#include <sstream>
#include <thread>

#include "runtime/call_site.h"
#include "runtime/run_time_error.h"
#include "support/program_run.h"
#include "support/tmux_screen.h"

namespace duskave::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string kHeader = "      Extended File Description Compliments of ";
const std::string kKeyPrompt = "Hit any key to return to system";

std::string shellQuoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The report line as the screen shows it: without its line ends.
std::string shownReport(std::uint8_t code, CallSite site) {
  std::string text = reportText(code, site);
  return text.substr(2, text.size() - 4);
}

std::string padded(const std::string& text) { return text + std::string(80 - text.size(), ' '); }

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
  explicit TerminalRun(const Board& board, const std::string& redirection = "")
      : pane_(command(board, redirection)) {}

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
  static std::string command(const Board& board, const std::string& redirection) {
    std::string dir = board.dir.path().string();
    // The shell's own notices (such as "Terminated") go to a file, away from the screen.
    return "here=$PWD\n"
           "exec 2>shell.txt\n"
           "{ ( cd " +
           shellQuoted(dir) + " && exec env LC_ALL=C.UTF-8 " +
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

bool isGreyOnBlack(const ShownCell& cell) {
  return cell.foreground == 7 && cell.background == 0 && !cell.blink;
}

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

// Rows 17 to 25 after a run that ended at the key prompt, or after the report alone.
void expectReportBelowBanner(const ShownScreen& screen, const std::string& report, bool prompt) {
  EXPECT_EQ(rowText(screen, 17), std::string(80, ' '));
  EXPECT_EQ(rowText(screen, 18), padded(report));
  for (int column = 1; column <= 80; ++column) {
    // The report sets no colours: its characters keep the grey on black of the cleared rows.
    EXPECT_TRUE(isGreyOnBlack(screen[17][column - 1])) << "row 18, column " << column;
  }
  if (prompt) {
    EXPECT_EQ(rowText(screen, 19), std::string(80, ' '));
    EXPECT_EQ(rowText(screen, 20), padded(kKeyPrompt));
  }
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
    ShownScreen screen = run.pane().capture();
    EXPECT_EQ(rowText(screen, 16, 1, 76), std::string(76, ' '));
    EXPECT_EQ(screen[15][0].background, 4) << "the banner's last strip is blue";
    expectReportBelowBanner(screen, shownReport(kFileNotFound, CallSite::kConfigOpen), true);
    for (int row = 21; row <= 25; ++row) EXPECT_EQ(rowText(screen, row), std::string(80, ' '));
    run.pane().sendKeys(endingKeys[i]);
  }
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const TerminalRun& run = *runs[i];
    SCOPED_TRACE("ending key " + endingKeys[i]);
    EXPECT_EQ(run.pane().waitForExit(5s), 255) << run.pane().captureText();
    EXPECT_EQ(run.file("rest.bin"), "");
    EXPECT_EQ(run.file("errors.txt"), "");
    expectTerminalGivenBack(run, 21);
  }
}

TEST(RunEndInTerminal, RedirectedOutputOrInputGetsTheReportAndNoPrompt) {
  struct Case {
    std::string redirection;
    int cursorRow;  // where the cursor is given back
  };
  // With standard output in a file the screen keeps only what the clear left, and the
  // report's two line ends move the cursor from row 16 (the banner's last locate) to row 18.
  const std::vector<Case> cases = {{"> out.txt", 18}, {"< /dev/null", 19}};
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
    ShownScreen screen = run.pane().capture();
    std::string shown = run.pane().captureText();
    EXPECT_EQ(shown.find("Hit any key"), std::string::npos) << shown;
    EXPECT_EQ(run.file("errors.txt"), "");
    if (i == 0) {
      std::string out = run.file("out.txt");
      std::string report = reportText(kFileNotFound, CallSite::kConfigOpen);
      ASSERT_GE(out.size(), report.size());
      EXPECT_EQ(out.substr(out.size() - report.size()), report);
      EXPECT_EQ(out.find("Hit any key"), std::string::npos);
      EXPECT_EQ(shown.find("File not found"), std::string::npos) << shown;
    } else {
      expectReportBelowBanner(screen, shownReport(kFileNotFound, CallSite::kConfigOpen), false);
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
  EXPECT_EQ(run.errors, "");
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
    EXPECT_EQ(run.errors, "");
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
  enum class When { kConversion, kOpeningTune, kKeyPrompt };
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
      {"SIGSEGV in the conversion", SIGSEGV, When::kConversion, false, -1},
      {"SIGTERM at the key prompt", SIGTERM, When::kKeyPrompt, true, 21},
  };
  static const std::string listing = longListing(kEntries);
  std::vector<std::unique_ptr<Board>> boards;
  std::vector<std::unique_ptr<TerminalRun>> runs;
  for (const Case& c : cases) {
    boards.push_back(std::make_unique<Board>());
    if (c.when != When::kKeyPrompt) boards.back()->configure(listing);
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
      case When::kKeyPrompt:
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
    if (c.when != When::kKeyPrompt) {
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

}  // namespace
}  // namespace duskave::testing
