// The screen as a real terminal shows it: the program and the renderer run in tmux at 80 x 25
// and the pane is read back cell by cell with its colours; and standard output on a pipe, as
// the run writes it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <thread>

#include "app/banner.h"
#include "app/call_site.h"
#include "base/run_time_error.h"
#include "console/code_page_437.h"
#include "console/screen_renderer.h"
#include "runtime/run_end.h"
#include "support/eventually.h"
#include "support/program_run.h"
#include "support/started_run.h"
#include "support/tmux_screen.h"

namespace duskave {
namespace {

using testing::crlfLines;
using testing::parseCapture;
using testing::promptRow;
using testing::rowText;
using testing::ShownCell;
using testing::ShownScreen;
using testing::StartedRun;
using testing::TmuxScreen;

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The terminal's numbers for the colours the banner uses.
constexpr int kTerminalBlack = 0;
constexpr int kTerminalRed = 1;
constexpr int kTerminalBlue = 4;
constexpr int kTerminalWhite = 7;

const std::string kBinary = DUSKAVE_BINARY;

bool isGreyOnBlack(const ShownCell& cell) {
  return cell.foreground == kTerminalWhite && cell.background == kTerminalBlack && !cell.blink;
}

// Runs the program in the pane until it ends, answering a key prompt should one come. A key
// typed before the program waits for it is discarded, so it is typed again after a while; the
// while is long enough that no second key reaches the shell once the program has ended.
std::optional<int> runToEnd(const TmuxScreen& pane) {
  auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto status = pane.waitForExit(100ms)) return status;
    if (pane.captureText().find("Hit any key") != std::string::npos) {
      pane.sendKeys("x");
      if (auto status = pane.waitForExit(2s)) return status;
    }
  }
  return std::nullopt;
}

// The shell prompt after the run is drawn in the terminal's own colours at column 1, right
// where the visible cursor was given back.
void expectPromptGivenBack(const TmuxScreen& pane, const ShownScreen& screen, int row) {
  for (int column = 1; column <= static_cast<int>(TmuxScreen::kPrompt.size()); ++column) {
    const ShownCell& cell = screen[row - 1][column - 1];
    EXPECT_EQ(cell.foreground, -1) << "column " << column;
    EXPECT_EQ(cell.background, -1) << "column " << column;
    EXPECT_FALSE(cell.blink);
  }
  auto cursor = pane.cursor();
  EXPECT_TRUE(cursor.visible);
  EXPECT_EQ(cursor.row, row);
  EXPECT_EQ(cursor.column, static_cast<int>(TmuxScreen::kPrompt.size()) + 1);
}

TEST(ScreenInTerminal, BannerShowsInItsStripsAndTheTerminalIsGivenBack) {
  // No DUSKAVE.CFG: whatever the run does after the banner, rows 1 to 17 stay as drawn.
  TmuxScreen pane("LC_ALL=C.UTF-8 " + kBinary);
  ASSERT_TRUE(pane.waitForText("THIS ROUTINE", 10s)) << pane.captureText();
  ASSERT_TRUE(runToEnd(pane).has_value()) << pane.captureText();
  ShownScreen screen = pane.capture();

  int prompt = promptRow(screen);
  ASSERT_GE(prompt, 17) << pane.captureText();
  for (int row : {1, 2, 3, 17}) {
    for (int column = row == prompt ? 7 : 1; column <= 80; ++column) {
      const ShownCell& cell = screen[row - 1][column - 1];
      EXPECT_EQ(cell.glyph, " ") << row << "," << column;
      EXPECT_TRUE(isGreyOnBlack(cell)) << row << "," << column;
    }
  }
  for (int row = 4; row <= 16; ++row) {
    EXPECT_EQ(rowText(screen, row, 1, 76), bannerLine(row)) << "row " << row;
    for (int column = 1; column <= 76; ++column) {
      const ShownCell& cell = screen[row - 1][column - 1];
      EXPECT_EQ(cell.background, kTerminalBlue) << row << "," << column;
      EXPECT_EQ(cell.foreground, row == 6 ? kTerminalRed : kTerminalWhite) << row << "," << column;
      EXPECT_EQ(cell.blink, row == 6) << row << "," << column;
    }
    for (int column = 77; column <= 80; ++column) {
      const ShownCell& cell = screen[row - 1][column - 1];
      EXPECT_EQ(cell.glyph, " ");
      EXPECT_TRUE(isGreyOnBlack(cell)) << row << "," << column;
    }
  }
  EXPECT_EQ(rowText(screen, 7, 1, 76),
            "                              written  by                                   ");
  EXPECT_EQ(rowText(screen, 13, 1, 76),
            "    THIS ROUTINE CREATES TEXT FILES FOR EACH FILE LISTED IN PCBDIR.LST      ");

  expectPromptGivenBack(pane, screen, prompt);
  // Nothing is drawn below the prompt: those rows are still blank from the clear.
  for (int row = prompt + 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      EXPECT_TRUE(isGreyOnBlack(screen[row - 1][column - 1])) << row << "," << column;
    }
  }
}

std::string bannerAsFileLines() {
  std::string lines;
  for (int row = 4; row <= 16; ++row) {
    lines += bannerLine(row);
    lines += "\r\n";
  }
  return lines;
}

TEST(ScreenInTerminal, RedirectedOutputSendsTheBannerToTheFileAndTheScreenStaysCleared) {
  TmuxScreen pane("LC_ALL=C.UTF-8 " + kBinary + " > out.txt");
  ASSERT_TRUE(runToEnd(pane).has_value()) << pane.captureText();
  ShownScreen screen = pane.capture();

  std::string file = readWholeFile(pane.directory() + "/out.txt");
  EXPECT_EQ(file.substr(0, 13 * 78), bannerAsFileLines());
  EXPECT_EQ(file.find('\x1b'), std::string::npos);

  int prompt = promptRow(screen);
  ASSERT_GE(prompt, 1) << pane.captureText();
  expectPromptGivenBack(pane, screen, prompt);
  for (int row = 1; row <= 25; ++row) {
    for (int column = row == prompt ? 7 : 1; column <= 80; ++column) {
      const ShownCell& cell = screen[row - 1][column - 1];
      EXPECT_EQ(cell.glyph, " ") << row << "," << column;
      EXPECT_TRUE(isGreyOnBlack(cell)) << row << "," << column;
    }
  }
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
           "' LC_ALL=C.UTF-8 " + kBinary + ")";
  }
  // The path entry n shows on the progress line.
  static std::string shownPath(int n) { return "C:\\DESC\\FILE0" + std::to_string(n) + ".Exd"; }

  // Writes entry n, an entry line and a continuation line, and waits until its description
  // file exists (the listing is opened after the opening tune).
  bool startEntry(int n) {
    // Opened without waiting once the run reads it.
    const fs::path fifo = path() / "LIST.LST";
    auto opened = [&] {
      if (fifo_ < 0) fifo_ = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      return fifo_ >= 0;
    };
    if (!testing::eventually(opened, 20s)) return false;
    const std::string lines = "FILE0" + std::to_string(n) + ".ZIP  Entry\r\n more text\r\n";
    if (::write(fifo_, lines.data(), lines.size()) != ssize_t(lines.size())) return false;
    const fs::path file = path() / "DESC" / ("FILE0" + std::to_string(n) + ".EXD");
    return testing::eventually([&] { return fs::exists(file); }, 20s);
  }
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

TEST(ScreenInTerminal, RowFifteenShowsEachPathWhileItsFileIsWritten) {
  PacedBoard board;
  TmuxScreen pane(board.command());
  for (int n = 0; n < 3; ++n) {
    ASSERT_TRUE(board.startEntry(n)) << pane.captureText();
    // The run now waits for the next line, with no screen call: the path shows all the same.
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(rowText(pane.capture(), 15), progressRow(PacedBoard::shownPath(n))) << "entry " << n;
  }
  board.finish();
  EXPECT_EQ(runToEnd(pane), 0);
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
  ASSERT_EQ(runToEnd(resized), 0);
  ASSERT_EQ(runToEnd(still), 0);

  const ShownScreen shown = resized.capture();
  const ShownScreen expected = still.capture();
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const ShownCell& cell = shown[row - 1][column - 1];
      const ShownCell& want = expected[row - 1][column - 1];
      ASSERT_EQ(cell.glyph, want.glyph) << row << "," << column << "\n" << resized.captureText();
      ASSERT_EQ(cell.foreground, want.foreground) << row << "," << column;
      ASSERT_EQ(cell.background, want.background) << row << "," << column;
      ASSERT_EQ(cell.blink, want.blink) << row << "," << column;
    }
  }
  EXPECT_EQ(rowText(shown, 15), progressRow(PacedBoard::shownPath(2)));
  EXPECT_EQ(resized.cursor().row, still.cursor().row);
  EXPECT_EQ(resized.cursor().column, still.cursor().column);
}

TEST(ScreenInTerminal, NoColorDrawsTheSameCharactersWithoutColourOrBlink) {
  // No DUSKAVE.CFG: the banner, the report and the key prompt. An empty NO_COLOR counts as
  // none.
  TmuxScreen plain("LC_ALL=C.UTF-8 NO_COLOR=1 " + kBinary);
  TmuxScreen coloured("LC_ALL=C.UTF-8 NO_COLOR= " + kBinary);
  ASSERT_EQ(runToEnd(plain), 255) << plain.captureText();
  ASSERT_EQ(runToEnd(coloured), 255) << coloured.captureText();
  const ShownScreen shown = plain.capture();
  const ShownScreen expected = coloured.capture();
  ASSERT_EQ(rowText(expected, 6, 1, 76), bannerLine(6));
  EXPECT_EQ(expected[5][0].foreground, kTerminalRed);
  EXPECT_TRUE(expected[5][0].blink);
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
    panes.push_back(
        std::make_unique<TmuxScreen>(term + " LC_ALL=C.UTF-8 " + kBinary, 80, 25, true));
  }
  // What the terminal receives of the report and the prompt (an LF arrives as CR LF).
  std::string expected =
      reportText(kFileNotFound, CallSite::kConfigOpen) + "\r\nHit any key to return to system\r\n";
  expected =
      std::regex_replace(expected, std::regex("\n"), "\r\n") + std::string(TmuxScreen::kPrompt);
  for (std::size_t i = 0; i < terms.size(); ++i) {
    SCOPED_TRACE(terms[i]);
    const TmuxScreen& pane = *panes[i];
    // The run takes the keyboard as at any terminal: keys typed meanwhile are not echoed,
    // and they do not end the prompt.
    ASSERT_TRUE(testing::eventually([&] { return !echoes(pane); }, 10s));
    pane.sendKeys("abc");
    ASSERT_EQ(runToEnd(pane), 255) << pane.captureText();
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
  EXPECT_TRUE(arrives(std::string(bannerLine(4)) + "\r\n", started + 1s)) << received;
  for (int n = 0; n < 3; ++n) {
    ASSERT_TRUE(board.startEntry(n));
    const auto created = std::chrono::steady_clock::now();
    EXPECT_TRUE(arrives(PacedBoard::shownPath(n) + "\r\n", created + 100ms)) << "entry " << n;
  }
  board.finish();
  EXPECT_EQ(run.waitForEnd(30s), 0);
}

// Draws frames with the renderer straight into a pane and reads them back. The pane has a 26th
// row for the shell prompt that follows, below the 80 x 25 frame.
ShownScreen showInTerminal(const std::string& bytes) {
  TempDirectory directory;
  writeWholeFile(directory.string() + "/frame.bin",
                 "\x1b[?7l\x1b[2J" + bytes + "\x1b[0m\x1b[?7h\x1b[26;1H");
  TmuxScreen pane("stty -opost; cat '" + directory.string() + "/frame.bin'", 80, 26);
  EXPECT_TRUE(pane.waitForExit(10s).has_value());
  return pane.capture();
}

// Every code with its own attribute: row r, column c holds code and attribute 16 (r - 1) + c - 1,
// laid out in the columns 1 to 16, with the rest of the screen grey on black.
std::vector<Cell> everyCodeAndAttribute() {
  std::vector<Cell> cells(80 * 25);
  for (int code = 0; code < 256; ++code) {
    cells[static_cast<std::size_t>(code / 16 * 80 + code % 16)] =
        Cell{static_cast<std::uint8_t>(code), static_cast<std::uint8_t>(code)};
  }
  return cells;
}

TEST(RendererInTerminal, EveryGlyphAndAttributeShowsAsTheTerminalsCharacterAndColours) {
  constexpr int kPcToTerminal[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  std::vector<Cell> cells = everyCodeAndAttribute();
  ScreenRenderer renderer(80, 25, true);
  std::string bytes;
  renderer.drawFrame(cells, bytes);
  ShownScreen screen = showInTerminal(bytes);

  for (int code = 0; code < 256; ++code) {
    const ShownCell& cell = screen[code / 16][code % 16];
    std::string glyph;
    appendGlyph(glyph, static_cast<std::uint8_t>(code), true);
    EXPECT_EQ(cell.glyph, glyph) << "code " << code;
    int foreground = code & 15;
    EXPECT_EQ(cell.foreground, (foreground & 8) + kPcToTerminal[foreground & 7]) << "code " << code;
    EXPECT_EQ(cell.background, kPcToTerminal[(code >> 4) & 7]) << "code " << code;
    EXPECT_EQ(cell.blink, code >= 128) << "code " << code;
  }
  EXPECT_TRUE(isGreyOnBlack(screen[24][79]));
}

TEST(RendererInTerminal, ASecondFrameChangesOnlyWhatDiffersAndTheTerminalSettlesOnIt) {
  std::vector<Cell> first = everyCodeAndAttribute();
  std::vector<Cell> second(80 * 25, Cell{' ', 0x17});
  second[0] = first[0];                    // unchanged
  second[80 * 24 + 79] = Cell{'Z', 0x94};  // the bottom right cell, which must not scroll
  ScreenRenderer renderer(80, 25, true);
  std::string bytes;
  renderer.drawFrame(first, bytes);
  std::size_t firstSize = bytes.size();
  renderer.drawFrame(second, bytes);
  std::string again;
  renderer.drawFrame(second, again);
  EXPECT_TRUE(again.empty());

  ShownScreen screen = showInTerminal(bytes);
  EXPECT_LT(bytes.size() - firstSize, 80u * 25u * 3u);
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const ShownCell& cell = screen[row - 1][column - 1];
      std::string glyph;
      appendGlyph(glyph, second[static_cast<std::size_t>((row - 1) * 80 + column - 1)].character,
                  true);
      ASSERT_EQ(cell.glyph, glyph) << row << "," << column;
    }
  }
  EXPECT_EQ(screen[24][79].foreground, 1);
  EXPECT_TRUE(screen[24][79].blink);
  EXPECT_EQ(screen[0][1].background, kTerminalBlue);
}

}  // namespace
}  // namespace duskave
