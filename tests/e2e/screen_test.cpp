// The screen as a real terminal shows it: the program and the renderer run in tmux at 80 x 25
// and the pane is read back cell by cell with its colours, and compared with the golden screens
// of tests/e2e/golden/; and standard output on a pipe, as the run writes it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>

#include "app/call_site.h"
#include "console/screen_renderer.h"
#include "support/eventually.h"
#include "support/golden_screen.h"
#include "support/printable_bytes.h"
#include "support/program_run.h"
#include "support/run_time_errors.h"
#include "support/started_run.h"
#include "support/tmux_screen.h"

namespace duskave {
namespace {

using testing::crlfLines;
using testing::rowText;
using testing::ShownCell;
using testing::ShownScreen;
using testing::StartedRun;
using testing::TmuxScreen;

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The terminal's numbers for the colours of the cleared screen.
constexpr int kTerminalBlack = 0;
constexpr int kTerminalWhite = 7;

const std::string kBinary = DUSKAVE_BINARY;

bool isGreyOnBlack(const ShownCell& cell) {
  return cell.foreground == kTerminalWhite && cell.background == kTerminalBlack && !cell.blink;
}

TEST(GoldenScreen, ReadBackAsWrittenAndADifferenceNamesItsRowsAndTheCursor) {
  const testing::GoldenScreen banner = testing::readGoldenScreen("banner");
  const std::string text = testing::formatGoldenScreen(banner, "# a comment\n");
  EXPECT_EQ(testing::screenDifference(banner, testing::parseGoldenScreen(text)), "");

  testing::GoldenScreen shown = banner;
  shown.screen[7][29].glyph = "\u263A";
  shown.screen[5][0].blink = false;
  shown.cursor = {true, 17, 1};
  const std::string difference = testing::screenDifference(banner, shown);
  EXPECT_NE(difference.find("row 8 text:\n  golden 08 |                             Orrin"),
            std::string::npos)
      << difference;
  EXPECT_NE(difference.find("  shown  08 |                             \u263Arrin"),
            std::string::npos)
      << difference;
  EXPECT_NE(difference.find("row 6 attributes:\n  golden 06 |RRRR"), std::string::npos)
      << difference;
  EXPECT_NE(difference.find("  shown  06 |aRRR"), std::string::npos) << difference;
  EXPECT_NE(difference.find("legend a = 1 on 4\n"), std::string::npos) << difference;
  EXPECT_NE(difference.find("cursor: golden cursor hidden, shown cursor 17 1 shown"),
            std::string::npos)
      << difference;
  EXPECT_EQ(difference.find("row 5 "), std::string::npos) << difference;

  // A row one character short is no golden screen.
  EXPECT_THROW(
      testing::parseGoldenScreen(std::regex_replace(text, std::regex(" \\|\n06 "), "|\n06 ")),
      std::runtime_error);
}

// Standard error goes to a file in the screen tests: the golden screens are the program's own
// screen, and what follows the run on the terminal is the shell's.
const std::string kErrorsAway = " 2>errors.txt";

TEST(ScreenInTerminal, AMissingConfigurationShowsTheReportAndThePromptBelowTheBanner) {
  // The whole banner, the report on row 18 and the key prompt on row 20; after the key the
  // cursor is shown again on row 21, where the shell's prompt follows in its own colours.
  TmuxScreen pane("LC_ALL=C.UTF-8 " + kBinary + kErrorsAway);
  ASSERT_TRUE(pane.waitForText("Hit any key", 10s)) << pane.captureText();
  EXPECT_GOLDEN_SCREEN(pane, "missing_config_prompt");
  ASSERT_EQ(pane.runToEnd(), 255) << pane.captureText();
  EXPECT_GOLDEN_SCREEN(pane, "missing_config_end");
}

// The banner's thirteen rows as the golden banner screen shows them, each ended by CR LF: what
// a run writes first when its standard output is not the terminal.
std::string bannerAsFileLines() {
  const testing::GoldenScreen banner = testing::readGoldenScreen("banner");
  std::string lines;
  for (int row = 4; row <= 16; ++row) lines += rowText(banner.screen, row, 1, 76) + "\r\n";
  return lines;
}

TEST(ScreenInTerminal, RedirectedOutputSendsTheBannerToTheFileAndTheScreenStaysCleared) {
  TmuxScreen pane("LC_ALL=C.UTF-8 " + kBinary + " > out.txt" + kErrorsAway);
  ASSERT_EQ(pane.runToEnd(), 255) << pane.captureText();
  std::string file = readWholeFile(pane.directory() + "/out.txt");
  EXPECT_EQ(file.substr(0, 13 * 78), bannerAsFileLines());
  EXPECT_EQ(file.find('\x1b'), std::string::npos);
  EXPECT_GOLDEN_SCREEN(pane, "redirected_output_end");
}

TEST(ScreenWithoutTerminal, RedirectedOutputWithoutATerminalGetsTheBannerAndNoControlBytes) {
  TempDirectory directory;
  std::string out = directory.string() + "/out.txt";
  testing::runShell("cd '" + directory.string() + "' && setsid -w '" + kBinary + "' > '" + out +
                    "' < /dev/null 2>&1");
  std::string file = readWholeFile(out);
  EXPECT_EQ(file.substr(0, 13 * 78), bannerAsFileLines());
  EXPECT_EQ(file.find('\x1b'), std::string::npos);
}

// A board whose listing is a FIFO that the test writes an entry at a time, so that the run
// waits inside an entry for as long as the test wants: as a run does while it writes the
// lines of a long entry, without a screen call.
class PacedBoard {
 public:
  PacedBoard() {
    dir_.writeFile("DUSKAVE.CFG", crlfLines({"Example Board", "C:\\DESC\\", "C:\\LIST.LST", "14"}));
    fs::create_directories(dir_.path() / "DESC");
    ::mkfifo((dir_.path() / "LIST.LST").c_str(), 0600);
  }
  ~PacedBoard() { finish(); }

  const fs::path& path() const { return dir_.path(); }
  // The program run in the board at the terminal, for a pane.
  std::string command() const {
    return "(cd '" + path().string() + "' && DUSKAVE_DRIVES='C=" + path().string() +
           "' LC_ALL=C.UTF-8 " + kBinary + kErrorsAway + ")";
  }
  // The path entry n shows on the progress line.
  static std::string shownPath(int n) { return "C:\\DESC\\FILE0" + std::to_string(n) + ".Exd"; }

  // Waits until the run has opened the listing, after the opening tune and the configuration.
  bool waitUntilOpened() {
    // Opened without waiting once the run reads it.
    const fs::path fifo = path() / "LIST.LST";
    auto opened = [&] {
      if (fifo_ < 0) fifo_ = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      return fifo_ >= 0;
    };
    return testing::eventually(opened, 20s);
  }
  // Writes an entry line for NAME.ZIP and a continuation line, and waits until its description
  // file NAME.EXD exists.
  bool startEntry(const std::string& name) {
    if (!waitUntilOpened()) return false;
    const std::string lines = name + ".ZIP  Entry\r\n more text\r\n";
    if (::write(fifo_, lines.data(), lines.size()) != ssize_t(lines.size())) return false;
    const fs::path file = path() / "DESC" / (name + ".EXD");
    return testing::eventually([&] { return fs::exists(file); }, 20s);
  }
  // Entry n, FILE0n.
  bool startEntry(int n) { return startEntry("FILE0" + std::to_string(n)); }
  // The end of the listing.
  void finish() {
    if (fifo_ >= 0) ::close(fifo_);
    fifo_ = -1;
  }

 private:
  TempDirectory dir_;
  int fifo_ = -1;
};

// Row 15 after the progress line of a path: spaces, and the path from column 30.
std::string progressRow(const std::string& path) {
  return std::string(29, ' ') + path + std::string(80 - 29 - path.size(), ' ');
}

TEST(ScreenInTerminal, AGoodRunShowsTheBannerThenEachPathWhileItsFileIsWrittenAndEndsBelow) {
  PacedBoard board;
  TmuxScreen pane(board.command());
  // After the opening tune: the whole banner, and the cursor hidden.
  ASSERT_TRUE(board.waitUntilOpened()) << pane.captureText();
  EXPECT_GOLDEN_SCREEN(pane, "banner");
  // While the run waits for the next line of an entry, with no screen call, its path shows on
  // row 15; a shorter path clears what the longer one before it left.
  ASSERT_TRUE(board.startEntry("LONGNAME")) << pane.captureText();
  EXPECT_GOLDEN_SCREEN(pane, "progress_first");
  ASSERT_TRUE(board.startEntry("A")) << pane.captureText();
  EXPECT_GOLDEN_SCREEN(pane, "progress_shorter");
  board.finish();
  // No report and no prompt: the cursor is shown again below the progress line.
  ASSERT_EQ(pane.runToEnd(), 0) << pane.captureText();
  EXPECT_GOLDEN_SCREEN(pane, "good_run_end");
}

TEST(ScreenInTerminal, AfterWindowResizesTheScreenIsTheSameAsWithout) {
  PacedBoard resizedBoard;
  PacedBoard stillBoard;
  TmuxScreen resized(resizedBoard.command());
  TmuxScreen still(stillBoard.command());
  ASSERT_TRUE(resized.waitForText("THIS ROUTINE", 10s)) << resized.captureText();
  // Smaller than the screen while the run draws, back to 80 x 25 in between, during the tune,
  // while the run waits inside an entry and while the closing tunes play.
  resized.resize(40, 10);
  std::this_thread::sleep_for(100ms);
  resized.resize(80, 25);
  for (int n = 0; n < 3; ++n) {
    if (n == 1) resized.resize(40, 10);
    ASSERT_TRUE(resizedBoard.startEntry(n)) << resized.captureText();
    ASSERT_TRUE(stillBoard.startEntry(n)) << still.captureText();
    std::this_thread::sleep_for(100ms);
    if (n == 1) {
      resized.resize(80, 25);
      resized.resize(40, 10);
      resized.resize(80, 25);
    }
  }
  resizedBoard.finish();
  stillBoard.finish();
  std::this_thread::sleep_for(300ms);
  resized.resize(40, 10);
  std::this_thread::sleep_for(100ms);
  resized.resize(80, 25);
  ASSERT_EQ(resized.runToEnd(), 0);
  ASSERT_EQ(still.runToEnd(), 0);

  const testing::GoldenScreen shown{resized.capture(), resized.cursor()};
  const testing::GoldenScreen expected{still.capture(), still.cursor()};
  EXPECT_EQ(testing::screenDifference(expected, shown), "");
  EXPECT_EQ(rowText(shown.screen, 15), progressRow(PacedBoard::shownPath(2)));
}

// A board whose description files are there already, as a run makes them, for the program
// run in a pane with standard input elsewhere (no key prompt), or from the pane (the prompt).
class FilledBoard {
 public:
  // `prefix` empty: no DUSKAVE.CFG.
  explicit FilledBoard(const std::string& prefix = "C:\\DESC\\") {
    if (!prefix.empty()) {
      dir_.writeFile("DUSKAVE.CFG", crlfLines({"Example Board", prefix, "C:\\LIST.LST", "14"}));
    }
    dir_.writeFile("LIST.LST", crlfLines({"ALPHA.ZIP    First", "BETA.ZIP     Second"}));
    for (const auto& [name, text] : {std::pair{"ALPHA", "First"}, std::pair{"BETA", "Second"}}) {
      dir_.writeFile(
          "DESC/" + std::string(name) + ".EXD",
          crlfLines({"      Extended File Description Compliments of Example Board", " ",
                     std::string(name) + ".ZIP ", " ", "          " + std::string(text)}));
    }
  }
  std::string command(bool prompt) const {
    return "(cd '" + dir_.string() + "' && DUSKAVE_DRIVES='C=" + dir_.string() +
           "' LC_ALL=C.UTF-8 " + kBinary + " 2>/dev/null" + (prompt ? ")" : " < /dev/null)");
  }
  std::vector<std::pair<std::string, std::string>> files() const {
    std::vector<std::pair<std::string, std::string>> all;
    for (const std::string& name : dir_.files()) all.emplace_back(name, dir_.readFile(name));
    return all;
  }

 private:
  TempDirectory dir_;
};

// The pane's rows, read one after another: a text wrapped over rows is whole in it.
std::string paneRowsRunTogether(const ShownScreen& screen) {
  std::string all;
  for (const auto& row : screen) {
    for (const ShownCell& cell : row) all += cell.glyph;
  }
  return all;
}

TEST(ScreenInTerminal, NoWindowSizeCostsAFileAndAReportItCannotShowFollowsTheEnd) {
  // A window narrower than the progress line's 30 columns fails before a description file is
  // opened, one of fewer than 16 rows at the banner; one of 30 x 16 runs to its end. Where the
  // report has scrolled away (one column; one text row, or a prompt that scrolls it), it
  // follows as a plain line once the terminal is given back.
  struct Case {
    int columns, rows;
    bool prompt;
    int status;
    std::string report;  // the report line without its CR LF ends; "" for none
    bool plainLine;      // the report follows the end as a plain line
  };
  auto reportOf = [](ErrorCode code, CallSite site) {
    const std::string report = testing::reportText(code, site);
    return report.substr(2, report.size() - 4);
  };
  const std::string narrow = reportOf(kIllegalFunctionCall, CallSite::kConvProgressLocate2);
  const std::vector<Case> cases = {
      {29, 25, false, 255, narrow, false},
      {1, 25, false, 255, narrow, true},
      {30, 16, false, 0, "", false},
      {80, 15, false, 255, reportOf(kIllegalFunctionCall, bannerLocateSite(16)), false},
      {1, 1, false, 255, reportOf(kIllegalFunctionCall, bannerLocateSite(4)), true},
      {80, 2, true, 255, reportOf(kIllegalFunctionCall, bannerLocateSite(4)), true},
  };
  std::vector<std::unique_ptr<FilledBoard>> boards;
  std::vector<std::unique_ptr<TmuxScreen>> panes;
  for (const Case& c : cases) {
    boards.push_back(std::make_unique<FilledBoard>());
    panes.push_back(
        std::make_unique<TmuxScreen>(boards.back()->command(c.prompt), c.columns, c.rows, true));
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(std::to_string(c.columns) + " x " + std::to_string(c.rows));
    const FilledBoard before;
    const TmuxScreen& pane = *panes[i];
    EXPECT_EQ(pane.runToEnd(), c.status) << pane.captureText();
    EXPECT_EQ(boards[i]->files(), before.files());
    // The report as the run drew it, and what reached the terminal after its modes were undone.
    const std::string output = pane.output();
    const std::size_t givenBack = output.rfind("\x1b[?25h");
    ASSERT_NE(givenBack, std::string::npos);
    const std::string after = output.substr(givenBack);
    if (c.report.empty()) continue;
    if (c.plainLine) {
      EXPECT_NE(after.find(c.report + "\r"), std::string::npos) << testing::printable(after);
    } else {
      EXPECT_EQ(after.find(c.report), std::string::npos) << testing::printable(after);
      EXPECT_NE(paneRowsRunTogether(pane.capture()).find(c.report), std::string::npos)
          << pane.captureText();
    }
  }
}

// The rows of `screen` from 1 to `rows` whose characters or colours differ from `expected`'s.
std::vector<int> rowsThatDiffer(const ShownScreen& screen, const ShownScreen& expected, int rows) {
  std::vector<int> differ;
  for (int row = 1; row <= rows; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const ShownCell& a = screen[row - 1][column - 1];
      const ShownCell& b = expected[row - 1][column - 1];
      if (a.glyph != b.glyph || a.foreground != b.foreground || a.background != b.background ||
          a.blink != b.blink || a.bold != b.bold) {
        differ.push_back(row);
        break;
      }
    }
  }
  return differ;
}

TEST(ScreenInTerminal, TheSmallestWindowsThatShowTheBannerRowsAsTheFullScreenDoes) {
  // Rows 1 to 16 as at 80 x 25 at the end of the run: a good run needs 18 rows, so that the
  // text window's last row lies below the progress line's; one that ends with the report and
  // the key prompt needs 22, so that the window need not scroll for them.
  struct Case {
    int rows;
    bool report;
    bool sameAsFull;
  };
  const std::vector<Case> cases = {{25, false, true}, {18, false, true}, {17, false, false},
                                   {25, true, true},  {22, true, true},  {21, true, false}};
  std::vector<std::unique_ptr<FilledBoard>> boards;
  std::vector<std::unique_ptr<TmuxScreen>> panes;
  for (const Case& c : cases) {
    boards.push_back(std::make_unique<FilledBoard>(c.report ? "" : "C:\\DESC\\"));
    panes.push_back(std::make_unique<TmuxScreen>(boards.back()->command(c.report), 80, c.rows));
  }
  std::vector<ShownScreen> shown;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(panes[i]->runToEnd(), cases[i].report ? 255 : 0) << panes[i]->captureText();
    shown.push_back(panes[i]->capture());
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE("80 x " + std::to_string(c.rows) + (c.report ? " with the report" : ""));
    const ShownScreen& full = shown[c.report ? 3 : 0];
    EXPECT_EQ(rowsThatDiffer(shown[i], full, 16).empty(), c.sameAsFull) << panes[i]->captureText();
  }
}

TEST(ScreenInTerminal, TheScreenDevicesLinesShowWhereTheScreenHoldsThem) {
  // SCRN: as the description prefix: each file's five lines go through the screen, from the
  // cursor below the progress line, and the shell's prompt follows below the last of them.
  FilledBoard board("SCRN:");
  TmuxScreen pane(board.command(false));
  ASSERT_EQ(pane.runToEnd(), 0) << pane.captureText();
  EXPECT_GOLDEN_SCREEN(pane, "screen_device_end");
}

TEST(ScreenInTerminal, AWindowWidenedPastTheScreenShowsNothingBeyondIt) {
  // Shrunk below the screen and then widened past it while the run waits inside an entry: the
  // redraw erases the whole window, so the columns past 80 and the rows past 25 stay blank.
  PacedBoard board;
  TmuxScreen pane(board.command());
  ASSERT_TRUE(board.startEntry(1)) << pane.captureText();
  pane.resize(60, 20);
  std::this_thread::sleep_for(200ms);
  pane.resize(100, 30);
  auto settled = [&] {
    const ShownScreen screen = pane.capture();
    return rowText(screen, 15, 1, 80) == progressRow(PacedBoard::shownPath(1)) &&
           rowText(screen, 13, 1, 80).find("THIS ROUTINE") != std::string::npos;
  };
  ASSERT_TRUE(testing::eventually(settled, 5s)) << pane.captureText();
  std::this_thread::sleep_for(200ms);
  const ShownScreen screen = pane.capture();
  for (int row = 1; row <= 30; ++row) {
    EXPECT_EQ(rowText(screen, row, row <= 25 ? 81 : 1, 100).find_first_not_of(' '),
              std::string::npos)
        << "row " << row << ":\n"
        << pane.captureText();
  }
  board.finish();
  EXPECT_EQ(pane.runToEnd(), 0);
}

TEST(ScreenInTerminal, NoColorDrawsTheSameCharactersWithoutColourOrBlink) {
  // No DUSKAVE.CFG: the banner, the report and the key prompt. An empty NO_COLOR counts as
  // none.
  TmuxScreen plain("LC_ALL=C.UTF-8 NO_COLOR=1 " + kBinary + kErrorsAway);
  TmuxScreen coloured("LC_ALL=C.UTF-8 NO_COLOR= " + kBinary + kErrorsAway);
  ASSERT_EQ(plain.runToEnd(), 255) << plain.captureText();
  ASSERT_EQ(coloured.runToEnd(), 255) << coloured.captureText();
  EXPECT_GOLDEN_SCREEN(coloured, "missing_config_end");
  const ShownScreen shown = plain.capture();
  const ShownScreen expected = coloured.capture();
  int colouredCells = 0;
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(rowText(shown, row), rowText(expected, row)) << "row " << row;
    for (const ShownCell& cell : shown[row - 1]) {
      if (cell.foreground != -1 || cell.background != -1 || cell.blink) ++colouredCells;
    }
  }
  EXPECT_EQ(colouredCells, 0);
}

bool echoes(const TmuxScreen& pane) {
  static const std::regex echo("(^|\\s)echo(\\s|;|$)");
  return std::regex_search(testing::runShell("stty -a -F '" + pane.value("pane_tty") + "'"), echo);
}

TEST(ScreenInTerminal, ATerminalThatCannotPlaceTheCursorGetsOnlyThePlainReportAndPrompt) {
  // No DUSKAVE.CFG, so that the report and the key prompt follow the banner.
  const std::vector<std::string> terms = {"TERM=dumb", "TERM=", "unset TERM;"};
  std::vector<std::unique_ptr<TmuxScreen>> panes;
  for (const std::string& term : terms) {
    panes.push_back(std::make_unique<TmuxScreen>(term + " LC_ALL=C.UTF-8 " + kBinary + kErrorsAway,
                                                 80, 25, true));
  }
  // What the terminal receives of the report and the prompt (an LF arrives as CR LF).
  const std::string expected =
      "\r\r\nFile not found in module DUSKAVE  at address 1C2A:018B\r\r\n"
      "\r\r\nHit any key to return to system\r\r\n" +
      std::string(TmuxScreen::kPrompt);
  for (std::size_t i = 0; i < terms.size(); ++i) {
    SCOPED_TRACE(terms[i]);
    const TmuxScreen& pane = *panes[i];
    // The run takes the keyboard as at any terminal: keys typed meanwhile are not echoed,
    // and they do not end the prompt.
    ASSERT_TRUE(testing::eventually([&] { return !echoes(pane); }, 10s));
    pane.sendKeys("abc");
    ASSERT_EQ(pane.runToEnd(), 255) << pane.captureText();
    EXPECT_EQ(pane.output(), expected);
    EXPECT_TRUE(echoes(pane));
  }
}

TEST(ScreenWithoutTerminal, StandardOutputOnAPipeKeepsUpWithTheRun) {
  PacedBoard board;
  const auto started = std::chrono::steady_clock::now();
  StartedRun run(board.path(), true);
  std::string received;
  // Whether `text` has arrived by `deadline`.
  auto arrives = [&](const std::string& text, std::chrono::steady_clock::time_point deadline) {
    for (auto now = std::chrono::steady_clock::now(); received.find(text) == std::string::npos;
         now = std::chrono::steady_clock::now()) {
      if (now > deadline) return false;
      received += run.readPipe(std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
    }
    return true;
  };
  // The banner's first line while the opening tune (about three seconds) still plays.
  EXPECT_TRUE(arrives(std::string(76, ' ') + "\r\n", started + 1s)) << received;
  for (int n = 0; n < 3; ++n) {
    ASSERT_TRUE(board.startEntry(n));
    const auto created = std::chrono::steady_clock::now();
    EXPECT_TRUE(arrives(PacedBoard::shownPath(n) + "\r\n", created + 100ms)) << "entry " << n;
  }
  board.finish();
  EXPECT_EQ(run.waitForEnd(30s), 0);
}

// Draws frames with the renderer straight into a pane, and leaves the cursor hidden. The pane
// has a 26th row for the shell prompt that follows, below the 80 x 25 frame.
std::unique_ptr<TmuxScreen> showInTerminal(const std::string& bytes) {
  TempDirectory directory;
  writeWholeFile(directory.string() + "/frame.bin",
                 "\x1b[?7l\x1b[2J" + bytes + "\x1b[0m\x1b[?7h\x1b[?25l\x1b[26;1H");
  auto pane = std::make_unique<TmuxScreen>(
      "stty -opost; cat '" + directory.string() + "/frame.bin'", 80, 26);
  EXPECT_TRUE(pane->waitForExit(10s).has_value());
  return pane;
}

// Every code at row r, column c with r and c from 1 to 16 (code 16 (r - 1) + c - 1), in the
// given attribute or, without one, with the code as its attribute too; the rest of the screen
// grey on black.
std::vector<Cell> everyCode(std::optional<std::uint8_t> attribute = std::nullopt) {
  std::vector<Cell> cells(80 * 25);
  for (int code = 0; code < 256; ++code) {
    const auto byte = static_cast<std::uint8_t>(code);
    cells[static_cast<std::size_t>(code / 16 * 80 + code % 16)] =
        Cell{byte, attribute.value_or(byte)};
  }
  return cells;
}

TEST(RendererInTerminal, EveryCodeShowsAsItsCodePage437Glyph) {
  ScreenRenderer renderer(80, 25, true);
  std::string bytes;
  renderer.drawFrame(everyCode(0x07), bytes);
  EXPECT_GOLDEN_SCREEN(*showInTerminal(bytes), "code_page_437");
}

TEST(RendererInTerminal, EveryAttributeShowsAsTheTerminalsColours) {
  constexpr int kPcToTerminal[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  ScreenRenderer renderer(80, 25, true);
  std::string bytes;
  renderer.drawFrame(everyCode(), bytes);
  ShownScreen screen = showInTerminal(bytes)->capture();

  for (int code = 0; code < 256; ++code) {
    const ShownCell& cell = screen[code / 16][code % 16];
    int foreground = code & 15;
    EXPECT_EQ(cell.foreground, (foreground & 8) + kPcToTerminal[foreground & 7]) << "code " << code;
    EXPECT_EQ(cell.background, kPcToTerminal[(code >> 4) & 7]) << "code " << code;
    EXPECT_EQ(cell.blink, code >= 128) << "code " << code;
    EXPECT_FALSE(cell.bold) << "code " << code;
  }
  EXPECT_TRUE(isGreyOnBlack(screen[24][79]));
}

TEST(RendererInTerminal, ASecondFrameChangesOnlyWhatDiffersAndTheTerminalSettlesOnIt) {
  // The second frame: grey on blue spaces, but for the top left cell of the first frame (code
  // and attribute 0, unchanged) and a blinking red Z in the bottom right cell, which must not
  // scroll.
  std::vector<Cell> first = everyCode();
  std::vector<Cell> second(80 * 25, Cell{' ', 0x17});
  second[0] = first[0];
  second[80 * 24 + 79] = Cell{'Z', 0x94};
  ScreenRenderer renderer(80, 25, true);
  std::string bytes;
  renderer.drawFrame(first, bytes);
  std::size_t firstSize = bytes.size();
  renderer.drawFrame(second, bytes);
  std::string again;
  renderer.drawFrame(second, again);
  EXPECT_TRUE(again.empty());
  EXPECT_LT(bytes.size() - firstSize, 80u * 25u * 3u);
  EXPECT_GOLDEN_SCREEN(*showInTerminal(bytes), "second_frame");
}

}  // namespace
}  // namespace duskave
