// The screens of whole runs in this process, compared with the golden screens of
// tests/e2e/golden/ that a real terminal showed for the same runs (e2e/screen_test.cpp and
// e2e/run_end_test.cpp): the banner, the progress line while the listing is read an entry at a
// time, the report and the key prompt, and the screen given back at the end, where the shell
// then prints its prompt.
//
// The run on the screens it may get, in this process on a board in memory: every window size
// either fails before a description file is opened or runs to its end; a report the window
// cannot hold follows as a plain line once the terminal is given back; the screen devices'
// lines take the screen's cells.
#include "app/run_sequence.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/call_site.h"
#include "fakes/fake_display.h"
#include "support/golden_screen.h"
#include "support/in_process_run.h"
#include "support/paced_files.h"
#include "support/printable_bytes.h"
#include "support/program_run.h"
#include "support/run_time_errors.h"
#include "support/tmux_screen.h"

namespace duskave::testing {
namespace {

TEST(RunScreen, EveryGoldenScreenOfARunIsWhatTheRunShowsInThisProcess) {
  struct Case {
    const char* what;
    RunFlags flags;  // standard output, standard input redirected
    // The listing's entries, read one at a time, and the golden screen before each read and
    // before the read that finds the end; none: no DUSKAVE.CFG.
    std::vector<std::string> entries;
    std::vector<std::string> beforeReads;
    std::string whileKeyWaits;  // the golden screen while the key prompt waits, if any
    std::string atEnd;          // the golden screen once the shell has printed its prompt
    int status;
  };
  const std::vector<Case> cases = {
      {"a good run of two entries, a shorter path after a longer one",
       {false, false},
       {"LONGNAME.ZIP  Entry\r\n more text\r\n", "A.ZIP  Entry\r\n more text\r\n"},
       {"banner", "progress_first", "progress_shorter"},
       "",
       "good_run_end",
       0},
      {"no DUSKAVE.CFG at the terminal",
       {false, false},
       {},
       {},
       "missing_config_prompt",
       "missing_config_end",
       255},
      {"no DUSKAVE.CFG, standard output redirected",
       {true, false},
       {},
       {},
       "",
       "redirected_output_end",
       255},
      {"no DUSKAVE.CFG, standard input redirected",
       {false, true},
       {},
       {},
       "",
       "redirected_input_end",
       255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PacedFiles files;
    files.addDirectory("/board/DESC");
    std::map<std::string, GoldenScreen> shown;  // by golden screen
    InProcessTerminal terminal(files, "/board", c.flags);
    if (!c.entries.empty()) {
      files.addFile("/board/DUSKAVE.CFG",
                    crlfLines({"Example Board", "C:\\DESC\\", "C:\\LIST.LST", "14"}));
      files.addPacedFile("/board/LIST.LST", c.entries, [&](std::size_t entriesRead) {
        ASSERT_LT(entriesRead, c.beforeReads.size());
        shown.emplace(c.beforeReads[entriesRead], terminal.shown());
      });
    }
    if (!c.whileKeyWaits.empty()) {
      terminal.run.keys.whileWaiting = [&] { shown.emplace(c.whileKeyWaits, terminal.shown()); };
    }
    EXPECT_EQ(terminal.runToEnd(), c.status) << terminal.run.output.written;
    shown.emplace(c.atEnd, terminal.shown(TmuxScreen::kPrompt));

    std::vector<std::string> golden = c.beforeReads;
    if (!c.whileKeyWaits.empty()) golden.push_back(c.whileKeyWaits);
    golden.push_back(c.atEnd);
    for (const std::string& name : golden) {
      SCOPED_TRACE(name);
      ASSERT_TRUE(shown.contains(name)) << "the run never came to where the screen is golden";
      EXPECT_GOLDEN_SCREEN(shown.at(name), name);
    }
  }
}

const std::string kHeader = "      Extended File Description Compliments of ";
using Files = std::map<std::string, std::string>;

// A board of two entries whose description files are there already, as a run makes them.
struct FilledBoard {
  MemoryBoard memory;

  // `prefix` empty: no DUSKAVE.CFG.
  explicit FilledBoard(const std::string& prefix = "C:\\DESC\\") {
    if (!prefix.empty()) {
      memory.write("DUSKAVE.CFG", crlfLines({"Example Board", prefix, "C:\\LIST.LST", "14"}));
    }
    memory.write("LIST.LST", crlfLines({"ALPHA.ZIP    First", "BETA.ZIP     Second"}));
    memory.write("DESC/ALPHA.EXD", description("ALPHA", "First"));
    memory.write("DESC/BETA.EXD", description("BETA", "Second"));
  }
  static std::string description(const std::string& name, const std::string& text) {
    return crlfLines({kHeader + "Example Board", " ", name + ".ZIP ", " ", "          " + text});
  }
};

// The report line without its CR LF ends.
std::string reportLineOf(ErrorCode code, CallSite site) {
  const std::string report = reportText(code, site);
  return report.substr(2, report.size() - 4);
}

TEST(RunSequence, NoWindowSizeFailsARunOnceADescriptionFileHasBeenOpened) {
  // The banner needs 16 rows and fails at the locate of the first row that does not fit; the
  // progress line needs 30 columns, and the conversion checks that before it opens anything.
  struct Case {
    int columns, rows;
    ErrorCode code;
    CallSite site;
  };
  const std::vector<Case> cases = {
      {29, 25, kIllegalFunctionCall, CallSite::kConvProgressLocate2},
      {1, 25, kIllegalFunctionCall, CallSite::kConvProgressLocate2},
      {29, 16, kIllegalFunctionCall, CallSite::kConvProgressLocate2},
      {30, 25, kNoError, CallSite::kNone},
      {30, 16, kNoError, CallSite::kNone},
      {80, 16, kNoError, CallSite::kNone},
      {80, 15, kIllegalFunctionCall, bannerLocateSite(16)},
      {29, 15, kIllegalFunctionCall, bannerLocateSite(16)},
      {1, 2, kIllegalFunctionCall, bannerLocateSite(4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + " x " + std::to_string(c.rows));
    FilledBoard board;
    const Files before = board.memory.contents();
    InProcessRun run(board.memory.files, "/board");
    run.parts.screen.width = c.columns;
    run.parts.screen.height = c.rows;
    const int status = runDuskave(run.parts).status;
    EXPECT_EQ(board.memory.contents(), before);
    if (c.code == kNoError) {
      EXPECT_EQ(status, 0) << run.output.written;
      EXPECT_EQ(reportMessage(run.output.written), "");
    } else {
      EXPECT_EQ(status, 255);
      const std::string report = reportText(c.code, c.site);
      const std::string& out = run.output.written;
      EXPECT_TRUE(out.ends_with(report)) << out;
    }
  }
}

// A run at a terminal of the given size without DUSKAVE.CFG: the banner, then "File not
// found" (or the banner's own failure in a window of fewer than 16 rows), and the key prompt
// when `prompt`.
struct TerminalRun {
  FilledBoard board{""};
  RecordingDisplay display;
  InProcessRun run{board.memory.files, "/board"};
  int status = -1;

  TerminalRun(int columns, int rows, bool prompt) {
    run.parts.flags = RunFlags{false, !prompt};
    run.parts.screen.outputRedirected = false;
    run.parts.screen.width = columns;
    run.parts.screen.height = rows;
    run.parts.display = &display;
    status = runDuskave(run.parts).status;
  }
};

TEST(RunSequence, AReportTheWindowCannotHoldFollowsAsAPlainLineOnceTheTerminalIsGivenBack) {
  struct Case {
    int columns, rows;
    bool prompt;
    CallSite site;
    bool repeated;
  };
  const std::vector<Case> cases = {
      // The report and the prompt below the banner: all of it shows.
      {80, 25, true, CallSite::kConfigOpen, false},
      {80, 22, true, CallSite::kConfigOpen, false},
      // The report's last line end scrolls its line out of a window of one text row.
      {80, 2, false, bannerLocateSite(4), true},
      // Three rows hold the report, until the prompt scrolls it away.
      {80, 3, false, bannerLocateSite(4), false},
      {80, 3, true, bannerLocateSite(4), true},
      // Wrapped over rows that all show.
      {20, 25, true, CallSite::kConfigOpen, false},
      // One column keeps its last character only.
      {1, 25, false, CallSite::kConfigOpen, true},
      {1, 2, false, bannerLocateSite(4), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + " x " + std::to_string(c.rows) +
                 (c.prompt ? " with the prompt" : ""));
    const ErrorCode code = c.site == CallSite::kConfigOpen ? kFileNotFound : kIllegalFunctionCall;
    TerminalRun terminal(c.columns, c.rows, c.prompt);
    EXPECT_EQ(terminal.status, 255);
    // Standard output is the terminal the display draws on: only the repeated line reaches it
    // as text, after the modes have been undone.
    EXPECT_EQ(terminal.run.output.written,
              c.repeated ? reportLineOf(code, c.site) + "\r\n" : std::string());
    EXPECT_EQ(terminal.display.undoCalls, 1);
  }
}

TEST(RunSequence, TheScreenDevicesLinesTakeTheCellsAtTheCursor) {
  // Each entry opens SCRN:<name>.Exd: after the progress line the cursor stands at row 16,
  // column 1, where its five lines go, keeping the colours of the cells they land in. The
  // cursor is given back below the last of them.
  FilledBoard board("SCRN:");
  RecordingDisplay display;
  InProcessRun run(board.memory.files, "/board");
  run.parts.flags = RunFlags{false, true};
  run.parts.screen.outputRedirected = false;
  run.parts.display = &display;
  ASSERT_EQ(runDuskave(run.parts).status, 0) << run.output.written;
  EXPECT_EQ(run.output.written, "");
  EXPECT_EQ(board.memory.files.standardOutput, "");
  const ShownScreen shown = playOnBlankTerminal(display.sent, 80, 25);
  const std::vector<std::string> lines = {kHeader + "Example Board", " ", "BETA.ZIP ", " ",
                                          "          Second"};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const int row = 16 + static_cast<int>(i);
    EXPECT_EQ(rowText(shown, row).substr(0, lines[i].size()), lines[i]) << "row " << row;
  }
  // Row 16 keeps the banner's blue under the header line, row 17 the cleared screen's grey.
  EXPECT_EQ(shown[15][0].background, 4);
  EXPECT_EQ(shown[16][0].background, 0);
  EXPECT_TRUE(display.sent.ends_with("\x1b[21;1H\x1b[?25h\x1b[?7h\x1b[0m"))
      << printable(display.sent.substr(display.sent.size() - 40));
}

TEST(RunSequence, TheScreenDevicesLinesFollowTheProgressLinesOnARedirectedOutput) {
  FilledBoard board("SCRN:");
  InProcessRun run(board.memory.files, "/board");
  ASSERT_EQ(runDuskave(run.parts).status, 0) << run.output.written;
  const std::string& out = run.output.written;
  const std::string beta = crlfLines({std::string(32, ' '), std::string(47, ' '),
                                      std::string(31, ' '), "SCRN:BETA.Exd"}) +
                           FilledBoard::description("BETA", "Second");
  EXPECT_TRUE(out.ends_with(beta)) << out;
  EXPECT_EQ(board.memory.files.standardOutput, "");
}

}  // namespace
}  // namespace duskave::testing
