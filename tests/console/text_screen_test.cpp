#include "console/text_screen.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "console/code_page_437.h"
#include "fakes/fake_deadline_timer.h"
#include "fakes/fake_display.h"
#include "fakes/fake_output_stream.h"
#include "support/eventually.h"
#include "support/failing_allocator.h"
#include "support/run_time_errors.h"
#include "support/screen_state.h"
#include "support/tmux_screen.h"

namespace duskave {
namespace {

using testing::cellOf;
using testing::currentAttributeOf;
using testing::cursorColumnOf;
using testing::cursorRowOf;

using testing::ManualTimer;
using testing::RecordingDisplay;
using testing::RecordingStream;

using namespace std::chrono_literals;

// The characters of a row from `first` to `last`.
std::string rowText(const TextScreen& screen, int row, int first = 1, int last = 80) {
  std::string text;
  for (int column = first; column <= last; ++column) {
    text += static_cast<char>(cellOf(screen, row, column).character);
  }
  return text;
}

// Marks every row with its own letter ('a' on row 1 ...) in attribute 07h, cursor at 1, 1.
void fillRows(TextScreen& screen) {
  for (int row = 1; row <= 25; ++row) {
    screen.locate(row, 1);
    screen.writeConsoleText(std::string(80, static_cast<char>('a' + row - 1)));
  }
  screen.locate(1, 1);
}

class TextScreenTest : public ::testing::Test {
 protected:
  RecordingStream out;
  TextScreen screen{ScreenSettings{}, nullptr, out};
};

TEST_F(TextScreenTest, ClearBlanksEveryRowInTheStartColoursAndOnlyLaterTextIsBlue) {
  fillRows(screen);
  screen.clear();
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      ASSERT_EQ(cellOf(screen, row, column), (Cell{' ', 0x07})) << row << "," << column;
    }
  }
  EXPECT_EQ(cursorRowOf(screen), 1);
  EXPECT_EQ(cursorColumnOf(screen), 1);
  screen.setColor(7, 1);
  EXPECT_EQ(cellOf(screen, 1, 1).attribute, 0x07);  // setting colours changes no cell
  screen.printLine("AB");
  EXPECT_EQ(cellOf(screen, 1, 1), (Cell{'A', 0x17}));
  EXPECT_EQ(cellOf(screen, 1, 3), (Cell{' ', 0x07}));
}

TEST_F(TextScreenTest, ColoursGiveTheAttributeWithBlinkFromForegroundBitFour) {
  struct Case {
    int foreground, background, attribute;
  };
  for (Case c : {Case{7, 1, 0x17}, Case{20, 1, 0x94}, Case{7, 9, 0x17}, Case{0, 0, 0x00},
                 Case{15, 7, 0x7F}, Case{16, 0, 0x80}, Case{31, 15, 0xFF}, Case{14, 8, 0x0E}}) {
    screen.setColor(c.foreground, c.background);
    EXPECT_EQ(currentAttributeOf(screen), c.attribute) << c.foreground << "," << c.background;
  }
}

TEST_F(TextScreenTest, ArgumentsOutOfRangeRaiseIllegalFunctionCallAndChangeNothing) {
  fillRows(screen);
  screen.setColor(3, 2);
  screen.locate(7, 9);
  struct Case {
    const char* call;
    int a, b;
  };
  for (Case c : {Case{"locate", 26, 1}, Case{"locate", 1, 81}, Case{"locate", 0, 5},
                 Case{"locate", 5, 0}, Case{"locate", -1, -1}, Case{"setColor", 32, 1},
                 Case{"setColor", -1, 0}, Case{"setColor", 0, 16}, Case{"setColor", 0, -1}}) {
    EXPECT_EQ(testing::errorOf([&] {
                if (std::string(c.call) == "locate") {
                  screen.locate(c.a, c.b);
                } else {
                  screen.setColor(c.a, c.b);
                }
              }),
              kIllegalFunctionCall)
        << c.call << "(" << c.a << ", " << c.b << ")";
    EXPECT_EQ(cursorRowOf(screen), 7);
    EXPECT_EQ(cursorColumnOf(screen), 9);
    EXPECT_EQ(currentAttributeOf(screen), 0x23);
  }
  EXPECT_EQ(rowText(screen, 7), std::string(80, 'g'));
  screen.locate(25, 80);  // the limits themselves are allowed
  screen.setColor(31, 15);
}

TEST_F(TextScreenTest, ATextThatDoesNotFitTheRestOfItsRowStartsOnTheNextRow) {
  struct Case {
    int column;
    std::size_t length;
    int firstRow, firstColumn;  // where the text starts
    int cursorRow;              // where the cursor ends, at column 1
  };
  for (Case c : {Case{30, 51, 15, 30, 16}, Case{30, 52, 16, 1, 17}, Case{1, 76, 15, 1, 16},
                 Case{1, 80, 15, 1, 16}, Case{1, 81, 15, 1, 17}, Case{80, 1, 15, 80, 16},
                 Case{80, 2, 16, 1, 17}, Case{1, 200, 15, 1, 18}}) {
    screen.clear();
    screen.locate(15, c.column);
    screen.printLine(std::string(c.length, 'X'));
    EXPECT_EQ(cellOf(screen, c.firstRow, c.firstColumn).character, 'X')
        << c.column << "/" << c.length;
    if (c.firstColumn > 1) {
      EXPECT_EQ(cellOf(screen, c.firstRow, c.firstColumn - 1).character, ' ');
    } else if (c.firstRow > 15) {
      EXPECT_EQ(rowText(screen, 15), std::string(80, ' ')) << c.column << "/" << c.length;
    }
    EXPECT_EQ(cursorRowOf(screen), c.cursorRow) << c.column << "/" << c.length;
    EXPECT_EQ(cursorColumnOf(screen), 1);
  }
}

TEST_F(TextScreenTest, EveryCharacterOfALongTextTakesItsCellInTheCurrentAttribute) {
  // Printable characters are copied several at a time; lengths that are no multiple of that,
  // high bytes and a text that runs on to the next rows must come out cell for cell.
  std::string text;
  for (int i = 0; i < 173; ++i) text += static_cast<char>(i % 2 ? 0x80 + i % 127 : 0x21 + i % 90);
  screen.setColor(30, 5);  // blink, bright yellow on magenta: 0xDE
  screen.locate(3, 78);
  screen.printLine(text);
  // It does not fit after column 78, so it starts at column 1 of row 4 and fills three rows.
  EXPECT_EQ(cellOf(screen, 3, 78), (Cell{' ', 0x07}));
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int row = 4 + static_cast<int>(i / 80);
    const int column = 1 + static_cast<int>(i % 80);
    ASSERT_EQ(cellOf(screen, row, column), (Cell{static_cast<std::uint8_t>(text[i]), 0xDE}))
        << row << "," << column;
  }
  EXPECT_EQ(cellOf(screen, 6, 14), (Cell{' ', 0x07}));
  EXPECT_EQ(cursorRowOf(screen), 7);
}

TEST_F(TextScreenTest, ATextThatFitsItsRowTakesItsCellsAndNoOthersAtAnyLength) {
  // A text that fits the rest of its row is copied into it in one go, sixteen at a time; a
  // glyph below 0x20 in it (no control code) takes the careful way, with the same result.
  for (std::size_t length : {1u, 15u, 16u, 17u, 31u, 33u, 47u, 64u, 79u, 80u}) {
    for (int column : {1, 81 - static_cast<int>(length)}) {
      for (bool lowGlyph : {false, true}) {
        std::string text;
        for (std::size_t i = 0; i < length; ++i) text += static_cast<char>(0x20 + (i * 37) % 224);
        if (lowGlyph) text[length / 2] = '\x01';
        screen.setColor(7, 0);
        screen.clear();
        fillRows(screen);
        screen.setColor(30, 5);
        screen.locate(15, column);
        screen.printLine(text);
        const std::string where = std::to_string(length) + " at column " + std::to_string(column) +
                                  (lowGlyph ? " with 01h" : "");
        for (int at = 1; at <= 80; ++at) {
          const bool inText = at >= column && at < column + static_cast<int>(length);
          const Cell expected =
              inText ? Cell{static_cast<std::uint8_t>(text[static_cast<std::size_t>(at - column)]),
                            0xDE}
                     : Cell{'o', 0x07};
          ASSERT_EQ(cellOf(screen, 15, at), expected) << where << ", column " << at;
        }
        ASSERT_EQ(rowText(screen, 16), std::string(80, 'p')) << where;
        ASSERT_EQ(cursorRowOf(screen), 16) << where;
        ASSERT_EQ(cursorColumnOf(screen), 1) << where;
      }
    }
  }
}

TEST(TextScreenLineEnds, ALineEndAnywhereInATextOfAnyLengthBreaksItThere) {
  // Texts are looked at sixteen characters at a time, the rest of a longer one in a last step
  // of sixteen that overlaps what was looked at; a line end at any place must be found, on the
  // cells and on standard output alike.
  for (std::size_t length : {15u, 16u, 17u, 31u, 32u, 33u, 47u, 48u, 63u}) {
    for (std::size_t at = 0; at < length; ++at) {
      std::string text(length, 'x');
      text[at] = at % 2 ? '\n' : '\r';
      RecordingStream out;
      TextScreen cells(ScreenSettings{}, nullptr, out);
      cells.clear();
      cells.printLine(text);
      const std::string where =
          std::to_string(length) + " characters, line end at " + std::to_string(at);
      ASSERT_EQ(rowText(cells, 1), std::string(at, 'x') + std::string(80 - at, ' ')) << where;
      const std::size_t rest = length - at - 1;
      ASSERT_EQ(rowText(cells, 2), std::string(rest, 'x') + std::string(80 - rest, ' ')) << where;
      ASSERT_EQ(cursorRowOf(cells), 3) << where;
      TextScreen redirected(ScreenSettings{.outputRedirected = true}, nullptr, out);
      redirected.printLine(text);
      ASSERT_EQ(out.written, std::string(at, 'x') + "\r\n" + std::string(rest, 'x') + "\r\n")
          << where;
    }
  }
}

TEST_F(TextScreenTest, AnEmptyTextOnlyMovesToTheNextRow) {
  fillRows(screen);
  screen.locate(10, 40);
  screen.printLine("");
  EXPECT_EQ(rowText(screen, 10), std::string(80, 'j'));
  EXPECT_EQ(cursorRowOf(screen), 11);
  EXPECT_EQ(cursorColumnOf(screen), 1);
}

TEST_F(TextScreenTest, ALineEndOnRowTwentyFourScrollsTheWindowAndRowTwentyFiveStays) {
  fillRows(screen);
  screen.setColor(7, 1);
  screen.locate(24, 1);
  screen.printLine("last");
  for (int row = 1; row <= 22; ++row) {
    EXPECT_EQ(rowText(screen, row), std::string(80, static_cast<char>('a' + row))) << row;
  }
  EXPECT_EQ(rowText(screen, 23, 1, 4), "last");
  for (int column = 1; column <= 80; ++column) {
    EXPECT_EQ(cellOf(screen, 24, column), (Cell{' ', 0x17})) << column;
  }
  EXPECT_EQ(rowText(screen, 25), std::string(80, 'y'));
  EXPECT_EQ(cursorRowOf(screen), 24);
  EXPECT_EQ(cursorColumnOf(screen), 1);
}

TEST_F(TextScreenTest, TextOnRowTwentyFiveStaysThereAndTheWindowScrollsUnderIt) {
  fillRows(screen);
  screen.locate(25, 1);
  screen.printLine("bottom");
  EXPECT_EQ(rowText(screen, 25, 1, 6), "bottom");
  EXPECT_EQ(rowText(screen, 25, 7), std::string(74, 'y'));
  EXPECT_EQ(rowText(screen, 1), std::string(80, 'b'));
  EXPECT_EQ(rowText(screen, 23), std::string(80, 'x'));
  EXPECT_EQ(rowText(screen, 24), std::string(80, ' '));
  EXPECT_EQ(cursorRowOf(screen), 24);
  EXPECT_EQ(cursorColumnOf(screen), 1);
}

TEST_F(TextScreenTest, ThePendingColumnIsTakenByTheNextCharacterOrLineEnd) {
  screen.clear();
  screen.locate(5, 1);
  screen.printLine(std::string(80, 'A') + "B");
  EXPECT_EQ(cellOf(screen, 5, 80).character, 'A');
  EXPECT_EQ(cellOf(screen, 6, 1).character, 'B');
  EXPECT_EQ(cursorRowOf(screen), 7);

  // A tab in the pending column first takes the line end, then fills to column 9.
  screen.locate(10, 1);
  screen.printLine(std::string(80, 'A') + "\tZ");
  EXPECT_EQ(rowText(screen, 11, 1, 9), "        Z");
  EXPECT_EQ(cursorRowOf(screen), 12);
}

TEST_F(TextScreenTest, ControlCodesMoveTheCursorWithinTheScreenAndItsTextWindow) {
  // Each text ends in the marker M, which lands where the control codes left the cursor.
  struct Case {
    const char* name;
    int row, column;
    std::string text;
    int markRow, markColumn;
  };
  const std::string full(80, 'a');
  for (const Case& c : {
           Case{"tab from 1", 5, 1, "\tM", 5, 9},
           Case{"tab from 8", 5, 1, "1234567\tM", 5, 9},
           Case{"tab from 9 takes a whole stop", 5, 1, "12345678\tM", 5, 17},
           Case{"tab to 81", 5, 1, std::string(75, 'a') + "\t\x1dM", 5, 80},
           Case{"line feed", 5, 3, "A\nM", 6, 1},
           Case{"carriage return", 5, 3, "A\rM", 6, 1},
           Case{"home", 10, 10, "\x0bM", 1, 1},
           Case{"right", 10, 5, "\x1cM", 10, 6},
           Case{"right from 80", 10, 1, std::string(79, 'a') + "\x1cM", 11, 1},
           Case{"right from 81", 10, 1, full + "\x1cM", 11, 1},
           Case{"right on row 25", 25, 1, std::string(78, 'a') + "\x1c\x1cM", 25, 80},
           Case{"left", 10, 5, "\x1dM", 10, 4},
           Case{"left from 1", 10, 1, "\x1dM", 9, 80},
           Case{"left on row 1", 1, 1, "\x1dM", 1, 1},
           Case{"left on row 25", 25, 1, "\x1dM", 25, 1},
           Case{"up", 10, 5, "\x1eM", 9, 5},
           Case{"up on row 1", 1, 5, "\x1eM", 1, 5},
           Case{"up on row 25", 25, 5, "\x1eM", 25, 5},
           Case{"down", 10, 5, "\x1fM", 11, 5},
           // The line end of a text on row 24 scrolls it to row 23.
           Case{"down on row 24", 24, 5, "\x1fM", 23, 5},
           Case{"down on row 25", 25, 5, "\x1fM", 25, 5},
       }) {
    screen.clear();
    screen.locate(c.row, c.column);
    screen.printLine(c.text);
    EXPECT_EQ(cellOf(screen, c.markRow, c.markColumn).character, 'M') << c.name;
  }
}

TEST_F(TextScreenTest, CursorRightStaysOnRowsTwentyFourAndTwentyFiveAtTheRowEnd) {
  fillRows(screen);
  screen.locate(24, 1);
  screen.printLine(std::string(80, 'Q') + "\x1cM");
  // The move is refused, so M takes the pending line end and the closing line end scrolls
  // once more.
  EXPECT_EQ(rowText(screen, 22), std::string(80, 'Q'));
  EXPECT_EQ(rowText(screen, 23), "M" + std::string(79, ' '));
  EXPECT_EQ(rowText(screen, 25), std::string(80, 'y'));
}

TEST_F(TextScreenTest, FormFeedClearsInTheCurrentColoursAndOtherCodesAreGlyphs) {
  fillRows(screen);
  screen.setColor(7, 1);
  screen.locate(12, 1);
  screen.printLine("AB\x0cM\x01\x08\x0e\x1b\x7f");
  EXPECT_EQ(rowText(screen, 1, 1, 6), "M\x01\x08\x0e\x1b\x7f");
  EXPECT_EQ(cellOf(screen, 25, 80), (Cell{' ', 0x17}));
  EXPECT_EQ(rowText(screen, 12), std::string(80, ' '));
  EXPECT_EQ(cursorRowOf(screen), 2);
}

// A wait for the tunes that runs the timer's step on a thread of its own, as the timer's
// thread would while the bell waits, and returns once the step has run.
std::function<void()> stepWhileWaiting(ManualTimer& timer, std::thread& step,
                                       std::atomic<bool>& shown) {
  return [&timer, &step, &shown] {
    step = std::thread([&timer, &shown] {
      timer.fire();
      shown = true;
    });
    testing::eventually([&shown] { return shown.load(); }, 2s);
  };
}

TEST(TextScreenBell, WaitsForTheTunesThenRingsAfterTheScreenIsShownAndTheCursorStays) {
  RecordingStream out;
  RecordingDisplay display;
  ManualTimer timer;
  std::string sentWhenWaiting = "unset";
  std::atomic<bool> shownWhileWaiting{false};
  std::thread step;
  TextScreen screen(
      ScreenSettings{}, &display, out,
      [&, stepNow = stepWhileWaiting(timer, step, shownWhileWaiting)] {
        sentWhenWaiting = display.sent;
        // The timer's step can show the screen while the bell waits: the screen is not held.
        stepNow();
      },
      &timer);
  screen.clear();
  screen.locate(3, 1);
  screen.printLine("A\aB");
  step.join();
  EXPECT_TRUE(shownWhileWaiting);
  EXPECT_EQ(cellOf(screen, 3, 2).character, 'B');
  EXPECT_EQ(sentWhenWaiting.find('\a'), std::string::npos);
  std::size_t bell = display.sent.find('\a');
  ASSERT_NE(bell, std::string::npos);
  // The A before the bell reached the terminal before the bell did.
  EXPECT_LT(display.sent.find('A'), bell);
}

TEST(TextScreenRedirected, PrintLineTextGoesToStandardOutputWithCrLfAndTheScreenStays) {
  RecordingStream out;
  RecordingDisplay display;
  TextScreen screen(ScreenSettings{.outputRedirected = true}, &display, out);
  screen.flush();
  screen.clear();
  screen.setColor(20, 1);
  screen.locate(15, 30);
  screen.printLine("one\ntwo\rthree\a\t" + std::string(100, 'x'));
  screen.printLine("");
  EXPECT_EQ(out.written, "one\r\ntwo\r\nthree\a\t" + std::string(100, 'x') + "\r\n\r\n");
  EXPECT_EQ(cursorRowOf(screen), 15);
  EXPECT_EQ(cursorColumnOf(screen), 30);
  EXPECT_EQ(currentAttributeOf(screen), 0x94);
  EXPECT_EQ(cellOf(screen, 15, 30), (Cell{' ', 0x07}));
  EXPECT_EQ(display.sent.find('\a'), std::string::npos);
}

TEST(TextScreenRedirected, ALineWithoutLineEndsGoesOutWholeAtAnyLength) {
  // A short line goes to standard output together with its CR LF, a long one as it always did;
  // other control codes in it are no line ends.
  for (std::size_t length : {0u, 1u, 2u, 127u, 128u, 129u, 300u}) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i) text += static_cast<char>(0x20 + (i * 7) % 224);
    if (length > 2) text[length / 2] = '\a';
    if (length > 2) text[length - 1] = '\t';
    RecordingStream out;
    TextScreen screen(ScreenSettings{.outputRedirected = true}, nullptr, out);
    screen.printLine(text);
    ASSERT_EQ(out.written, text + "\r\n") << length;
  }
}

TEST_F(TextScreenTest, ConsoleTextKeepsTheCellColoursAndLineEndsStopAtRowTwentyFour) {
  screen.clear();
  screen.setColor(7, 1);
  screen.locate(5, 1);
  screen.printLine(std::string(76, ' '));
  screen.locate(5, 1);
  screen.writeConsoleText("ab\r\ncd");
  EXPECT_EQ(cellOf(screen, 5, 1), (Cell{'a', 0x17}));
  EXPECT_EQ(cellOf(screen, 6, 1), (Cell{'c', 0x07}));
  EXPECT_EQ(cursorRowOf(screen), 6);
  EXPECT_EQ(cursorColumnOf(screen), 3);

  fillRows(screen);
  screen.locate(24, 1);
  screen.writeConsoleText("\r\nZ");
  EXPECT_EQ(rowText(screen, 1), std::string(80, 'b'));
  EXPECT_EQ(rowText(screen, 23), std::string(80, 'x'));
  EXPECT_EQ(rowText(screen, 24), "Z" + std::string(79, ' '));
  EXPECT_EQ(rowText(screen, 25), std::string(80, 'y'));
  EXPECT_EQ(cursorRowOf(screen), 24);
  screen.locate(25, 7);
  screen.writeConsoleText("\r\n");
  EXPECT_EQ(cursorRowOf(screen), 24);
  EXPECT_EQ(cursorColumnOf(screen), 1);
}

TEST(TextScreenRedirected, TheReportFollowsThePrintedTextAtOnceAndItsLineEndsMoveOnlyTheCursor) {
  RecordingStream out;
  ManualTimer timer;
  TextScreen screen(ScreenSettings{.outputRedirected = true}, nullptr, out, {}, &timer);
  screen.clear();
  screen.printLine("banner");
  std::string expected = "banner\r\n";
  struct Case {
    int from, to;
  };
  for (Case c : {Case{17, 18}, Case{23, 24}, Case{24, 24}, Case{25, 24}}) {
    screen.locate(c.from, 33);
    screen.writeConsoleText("\r\n");
    EXPECT_EQ(cursorRowOf(screen), c.to) << c.from;
    EXPECT_EQ(cursorColumnOf(screen), 1);
    screen.writeConsoleText("Disk full");  // no line end: the cursor stays
    EXPECT_EQ(cursorColumnOf(screen), 1);
    expected += "\r\nDisk full";
    EXPECT_EQ(out.flushed, expected);
  }
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(rowText(screen, row), std::string(80, ' '));
}

TEST(TextScreenWithoutDisplay, TheReportReachesStandardOutputAsItIsAndNothingElseDoes) {
  // A terminal that cannot place the cursor: the screen is kept in memory.
  RecordingStream out;
  ManualTimer timer;
  TextScreen screen(ScreenSettings{}, nullptr, out, {}, &timer);
  screen.clear();
  screen.setColor(7, 1);
  screen.locate(17, 1);
  screen.printLine("banner\a");
  EXPECT_EQ(timer.sets, 0);  // nothing to show
  const std::string report = "\r\nFile not found in module DUSKAVE  at address 1C2A:018B\r\n";
  screen.writeConsoleText(report);
  EXPECT_EQ(out.flushed, report);
  screen.restoreScreen();
  EXPECT_EQ(out.written, report);
}

TEST(TextScreenSize, TheLimitsFollowTheDisplaysSize) {
  RecordingStream out;
  TextScreen screen(ScreenSettings{.width = 100, .height = 40}, nullptr, out);
  screen.clear();
  screen.locate(40, 100);
  EXPECT_THROW(screen.locate(41, 1), RunTimeError);
  EXPECT_THROW(screen.locate(1, 101), RunTimeError);
  screen.locate(39, 1);
  screen.printLine("a");
  EXPECT_EQ(cellOf(screen, 38, 1).character, 'a');
  EXPECT_EQ(cursorRowOf(screen), 39);
  screen.locate(5, 91);
  screen.printLine(std::string(10, 'b'));  // fits up to column 100
  EXPECT_EQ(cellOf(screen, 5, 100).character, 'b');
  EXPECT_EQ(cursorRowOf(screen), 6);
}

// Every cell the terminal shows after `bytes` matches the model: glyph, colours and blink.
void expectTerminalShowsModel(const std::string& bytes, const TextScreen& screen) {
  constexpr int kPcToTerminal[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  auto shown = testing::playOnBlankTerminal(bytes, 80, 25);
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      Cell cell = cellOf(screen, row, column);
      const auto& terminal = shown[row - 1][column - 1];
      std::string glyph;
      appendGlyph(glyph, cell.character, true);
      ASSERT_EQ(terminal.glyph, glyph) << row << "," << column;
      int foreground = cell.attribute & 15;
      ASSERT_EQ(terminal.foreground, (foreground & 8) + kPcToTerminal[foreground & 7]);
      ASSERT_EQ(terminal.background, kPcToTerminal[(cell.attribute >> 4) & 7]);
      ASSERT_EQ(terminal.blink, (cell.attribute & 0x80) != 0);
    }
  }
}

class TextScreenDisplayTest : public ::testing::Test {
 protected:
  // Runs the timer's step when its deadline has come.
  void fireWhenDue() {
    if (timer.due && *timer.due <= now) timer.fire();
  }

  std::chrono::steady_clock::time_point now{std::chrono::seconds(100)};
  RecordingStream out;
  RecordingDisplay display;
  ManualTimer timer;
  TextScreen screen{ScreenSettings{}, &display, out, {}, &timer, [this] { return now; }};
};

TEST_F(TextScreenDisplayTest, TheFirstOperationHidesTheCursorAndTheEndGivesEverythingBack) {
  screen.restoreScreen();  // no screen operation yet: nothing to give back
  EXPECT_EQ(display.sent, "");
  EXPECT_EQ(display.undoCalls, 0);

  screen.clear();
  EXPECT_EQ(display.sent.rfind("\x1b[?7l\x1b[?25l", 0), 0u) << display.sent;
  screen.setColor(7, 1);
  screen.locate(16, 1);
  screen.printLine("last");
  screen.restoreScreen();
  // The last text is shown, then the cursor is put below it and shown, and the wrap and the
  // attributes are set back.
  std::string tail = "\x1b[17;1H\x1b[?25h\x1b[?7h\x1b[0m";
  ASSERT_GE(display.sent.size(), tail.size());
  EXPECT_EQ(display.sent.substr(display.sent.size() - tail.size()), tail);
  EXPECT_NE(display.sent.find("last"), std::string::npos);
  EXPECT_EQ(display.undoCalls, 1);
  EXPECT_TRUE(display.undos.empty());
}

TEST_F(TextScreenDisplayTest, ChangesAreGatheredAndShownByTheTimerAFrameAfterTheLastFrame) {
  screen.clear();  // nothing was shown before: due at once
  ASSERT_EQ(timer.due, now);
  const std::size_t modes = display.sent.size();
  timer.fire();
  EXPECT_GT(display.sent.size(), modes + 80u * 25u);  // the whole cleared screen

  // Quick changes set the timer once, for a frame after the last one, and wait for it.
  now += 1ms;
  const std::size_t sentAfterClear = display.sent.size();
  for (int i = 0; i < 1000; ++i) {
    screen.locate(15, 30);
    screen.printLine("file" + std::to_string(i));
  }
  EXPECT_EQ(timer.sets, 2);
  EXPECT_EQ(timer.due, now - 1ms + 16667us);
  EXPECT_EQ(display.sent.size(), sentAfterClear);
  now += 16ms;
  timer.fire();
  const std::string frame = display.sent.substr(sentAfterClear);
  EXPECT_NE(frame.find("file999"), std::string::npos);
  EXPECT_LT(frame.size(), 40u);
  EXPECT_EQ(timer.due, std::nullopt);
  screen.flush();  // nothing changed since: nothing is sent
  EXPECT_EQ(display.sent.size(), sentAfterClear + frame.size());

  // Setting colours and the cursor changes no cell: nothing to show.
  now += 1s;
  screen.setColor(20, 1);
  screen.locate(15, 30);
  EXPECT_EQ(timer.due, std::nullopt);
  // Long after the last frame, a change is due at once.
  screen.printLine("later");
  EXPECT_EQ(timer.due, now);
  timer.fire();
  expectTerminalShowsModel(display.sent, screen);
}

TEST(TextScreenRedirected, PrintedTextIsWrittenOutByTheTimerAndBeforeTheTunes) {
  RecordingStream out;
  ManualTimer timer;
  TextScreen screen(ScreenSettings{.outputRedirected = true}, nullptr, out, {}, &timer);
  for (int line = 0; line < 13; ++line) screen.printLine("banner");
  EXPECT_EQ(timer.sets, 1);
  EXPECT_EQ(out.flushed, "");
  timer.fire();
  const std::string banner = out.written;
  EXPECT_EQ(out.flushed, banner);
  screen.printLine("C:\\DESC\\A.Exd");
  EXPECT_EQ(timer.sets, 2);
  screen.flush();  // before a tune
  EXPECT_EQ(out.flushed, banner + "C:\\DESC\\A.Exd\r\n");
  screen.printLine("C:\\DESC\\B.Exd");
  screen.restoreScreen();  // the end
  EXPECT_EQ(out.flushed, out.written);
}

TEST_F(TextScreenDisplayTest, TheTerminalSettlesOnTheModelAfterAnyMixOfOperations) {
  std::uint32_t seed = 12345;
  auto next = [&seed](int bound) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 16) % static_cast<std::uint32_t>(bound));
  };
  screen.clear();
  for (int step = 0; step < 3000; ++step) {
    now += std::chrono::microseconds(next(8000));
    fireWhenDue();
    switch (next(6)) {
      case 0:
        screen.setColor(next(32), next(16));
        break;
      case 1:
        screen.locate(1 + next(25), 1 + next(80));
        break;
      case 2:
        screen.writeConsoleText(next(4) == 0 ? "\r\n" : "report");
        break;
      default: {
        std::string text;
        for (int i = next(120); i > 0; --i) {
          // Mostly printable codes, any code now and then; no bell or form feed, which would
          // hide what a frame has to change.
          int code = next(10) == 0 ? next(256) : 32 + next(95);
          if (code == 7 || code == 12) code = '#';
          text += static_cast<char>(code);
        }
        screen.printLine(text);
      }
    }
  }
  screen.flush();
  expectTerminalShowsModel(display.sent, screen);
}

TEST_F(TextScreenDisplayTest, ConsoleTextIsShownAtOnce) {
  screen.clear();
  screen.locate(18, 1);
  screen.printLine("x");  // gathered, not yet drawn
  screen.writeConsoleText("\r\nFile not found");
  expectTerminalShowsModel(display.sent, screen);
}

TEST_F(TextScreenDisplayTest, TheScreenDevicesBytesTakeTheCellsAndAreShownByTheTimer) {
  screen.clear();
  timer.fire();
  screen.setColor(7, 1);
  screen.locate(16, 1);
  screen.printLine(std::string(76, ' '));
  timer.fire();
  now += 1s;
  // A byte at a time, as a character device's channel writes: console text in the cells.
  screen.locate(16, 1);
  for (char c : std::string("ab\r\ncd\r\n")) screen.writeConsole({&c, 1});
  EXPECT_EQ(cellOf(screen, 16, 1), (Cell{'a', 0x17}));
  EXPECT_EQ(cellOf(screen, 17, 2), (Cell{'d', 0x07}));
  EXPECT_EQ(cursorRowOf(screen), 18);
  EXPECT_EQ(cursorColumnOf(screen), 1);
  EXPECT_EQ(timer.due, now);
  const std::size_t before = display.sent.size();
  timer.fire();
  EXPECT_GT(display.sent.size(), before);
  expectTerminalShowsModel(display.sent, screen);
}

TEST(TextScreenRedirected,
     TheScreenDevicesBytesFollowThePrintedLinesAndTheirLineEndsMoveTheCursor) {
  RecordingStream out;
  ManualTimer timer;
  TextScreen screen(ScreenSettings{.outputRedirected = true}, nullptr, out, {}, &timer);
  screen.locate(15, 30);
  screen.printLine("C:\\X.Exd");
  screen.locate(16, 1);
  for (char c : std::string("ab\r\n\rc\n")) screen.writeConsole({&c, 1});
  // Only the CR LF pair ends a line: the lone CR and the lone LF move nothing.
  EXPECT_EQ(cursorRowOf(screen), 17);
  EXPECT_EQ(cursorColumnOf(screen), 1);
  timer.fire();
  EXPECT_EQ(out.flushed, "C:\\X.Exd\r\nab\r\n\rc\n");
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(rowText(screen, row), std::string(80, ' '));
}

TEST_F(TextScreenDisplayTest, AWholeRedrawErasesTheWholeWindowFirst) {
  screen.clear();
  screen.printLine("kept");
  screen.flush();
  display.redrawRequested = true;
  const std::size_t before = display.sent.size();
  screen.flush();
  const std::string frame = display.sent.substr(before);
  EXPECT_EQ(frame.rfind("\x1b[0m\x1b[2J", 0), 0u) << frame.substr(0, 20);
  expectTerminalShowsModel(display.sent, screen);
}

TEST(TextScreenBatch, GivesWhatTheSameCallsOneByOneGive) {
  // The progress line's steps, a bell and a line end among them, on a screen of cells alone,
  // on a terminal and redirected.
  auto steps = [](auto& target) {
    target.locate(15, 1);
    target.printLine(std::string(32, ' '));
    target.locate(15, 30);
    target.printLine("A\aB");
    target.locate(15, 30);
    target.printLine("C:\\DESC\\F0000001.EXD\r" + std::string(90, 'x'));
  };
  for (const bool withDisplay : {false, true}) {
    for (const bool redirected : {false, true}) {
      struct Screen {
        RecordingStream out;
        RecordingDisplay display;
        ManualTimer timer;
        std::chrono::steady_clock::time_point now{std::chrono::seconds(100)};
      } oneByOne, batched;
      auto make = [&](Screen& parts) {
        return std::make_unique<TextScreen>(
            ScreenSettings{.outputRedirected = redirected}, withDisplay ? &parts.display : nullptr,
            parts.out, std::function<void()>{}, &parts.timer, [&parts] { return parts.now; });
      };
      auto plain = make(oneByOne);
      auto held = make(batched);
      plain->clear();
      held->clear();
      steps(*plain);
      {
        TextScreen::Batch batch = held->batch();
        steps(batch);
      }
      const std::string where =
          std::string(withDisplay ? "display" : "cells alone") + (redirected ? ", redirected" : "");
      EXPECT_EQ(batched.out.written, oneByOne.out.written) << where;
      EXPECT_EQ(batched.display.sent, oneByOne.display.sent) << where;
      EXPECT_EQ(batched.timer.due, oneByOne.timer.due) << where;
      EXPECT_EQ(cursorRowOf(*held), cursorRowOf(*plain)) << where;
      for (int row = 1; row <= 25; ++row) {
        ASSERT_EQ(rowText(*held, row), rowText(*plain, row)) << where << ", row " << row;
      }
    }
  }
}

TEST(TextScreenBatch, ABellInABatchLetsTheTimerShowTheScreenWhileItWaits) {
  RecordingStream out;
  RecordingDisplay display;
  ManualTimer timer;
  std::atomic<bool> shownWhileWaiting{false};
  std::thread step;
  // Shown before the wait for the tunes ended, not only once the batch let go of the screen.
  bool shownInTime = false;
  TextScreen screen(
      ScreenSettings{}, &display, out,
      [&, stepNow = stepWhileWaiting(timer, step, shownWhileWaiting)] {
        stepNow();
        shownInTime = shownWhileWaiting.load();
      },
      &timer);
  screen.clear();
  {
    TextScreen::Batch batch = screen.batch();
    batch.locate(3, 1);
    batch.printLine("A\aB");
    batch.locate(4, 1);
    batch.printLine("C");
  }
  step.join();
  EXPECT_TRUE(shownInTime);
  // After the batch the screen is free for the timer's step again.
  timer.fire();
  expectTerminalShowsModel(display.sent, screen);
  EXPECT_EQ(cellOf(screen, 4, 1).character, 'C');
}

// Two screens of one kind, cells alone or on a terminal, redirected or not, with a timer and
// a clock that stands still, to be given the same steps in two ways.
struct ScreenPair {
  struct Parts {
    RecordingStream out;
    RecordingDisplay display;
    ManualTimer timer;
    std::chrono::steady_clock::time_point now{std::chrono::seconds(100)};
  };
  ScreenPair(bool withDisplay, bool redirected) {
    auto make = [&](Parts& made) {
      return std::make_unique<TextScreen>(
          ScreenSettings{.outputRedirected = redirected}, withDisplay ? &made.display : nullptr,
          made.out, std::function<void()>{}, &made.timer, [&made] { return made.now; });
    };
    screens[0] = make(parts[0]);
    screens[1] = make(parts[1]);
  }
  // Everything the two screens gave: standard output, the terminal once shown, the timer, the
  // cursor and the cells.
  void expectSame(const std::string& where) {
    EXPECT_EQ(parts[1].out.written, parts[0].out.written) << where;
    for (auto& screen : screens) screen->flush();
    EXPECT_EQ(parts[1].display.sent, parts[0].display.sent) << where;
    EXPECT_EQ(parts[1].timer.sets, parts[0].timer.sets) << where;
    EXPECT_EQ(cursorRowOf(*screens[1]), cursorRowOf(*screens[0])) << where;
    EXPECT_EQ(cursorColumnOf(*screens[1]), cursorColumnOf(*screens[0])) << where;
    for (int row = 1; row <= 25; ++row) {
      for (int column = 1; column <= 80; ++column) {
        ASSERT_EQ(cellOf(*screens[1], row, column), cellOf(*screens[0], row, column))
            << where << ", " << row << "," << column;
      }
    }
  }
  Parts parts[2];
  std::unique_ptr<TextScreen> screens[2];
};

TEST(TextScreenBatch, PrintSpacesGivesWhatPrintLineOfAsManySpacesGives) {
  // The spaces are filled in rather than copied: counts around the blocks of sixteen and the
  // row's end, from a column where they fit, one where they do not and the column past the
  // last, on rows where the line end scrolls the text window or lies outside it.
  for (const bool withDisplay : {false, true}) {
    for (const bool redirected : {false, true}) {
      for (std::size_t count : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 47u, 48u, 80u, 81u, 200u}) {
        for (int column : {1, 30, 80, 81}) {
          for (int row : {15, 24, 25}) {
            ScreenPair pair(withDisplay, redirected);
            for (auto& screen : pair.screens) {
              fillRows(*screen);
              screen->setColor(30, 5);
              screen->locate(row, std::min(column, 80));
              if (column == 81) screen->writeConsoleText("x");  // the column past the last
            }
            pair.screens[0]->printLine(std::string(count, ' '));
            pair.screens[1]->batch().printSpaces(count);
            pair.expectSame(std::to_string(count) + " at " + std::to_string(row) + "," +
                            std::to_string(column) + (withDisplay ? ", display" : "") +
                            (redirected ? ", redirected" : ""));
          }
        }
      }
    }
  }
}

TEST(TextScreenBatch, ItsLinesReachStandardOutputInOrderPastTheStoreAndWhenAnErrorEndsIt) {
  // A batch's lines are held to go out in one write: more than the store holds, a line too
  // long to hold, a line end, long spaces, and then an error that ends the batch.
  auto steps = [](auto& target) {
    target.locate(15, 30);
    for (int line = 0; line < 6; ++line)
      target.printLine(std::string(100, static_cast<char>('a' + line)));
    target.printSpaces(300);
    target.printSpaces(1000);
    target.printLine(std::string(130, 'y'));
    target.printLine("one\rtwo");
    target.printSpaces(5);
    target.printLine("end");
    target.locate(26, 1);
  };
  for (const bool withDisplay : {false, true}) {
    for (const bool redirected : {false, true}) {
      ScreenPair pair(withDisplay, redirected);
      struct OneByOne {
        TextScreen& screen;
        void printLine(std::string_view text) { screen.printLine(text); }
        void printSpaces(std::size_t count) { screen.printLine(std::string(count, ' ')); }
        void locate(int row, int column) { screen.locate(row, column); }
      } oneByOne{*pair.screens[0]};
      EXPECT_EQ(testing::errorOf([&] { steps(oneByOne); }), kIllegalFunctionCall);
      EXPECT_EQ(testing::errorOf([&] {
                  TextScreen::Batch batch = pair.screens[1]->batch();
                  steps(batch);
                }),
                kIllegalFunctionCall);
      pair.expectSame(std::string(withDisplay ? "display" : "cells alone") +
                      (redirected ? ", redirected" : ""));
    }
  }
}

TEST(TextScreen, TheReportOnTheScreenAndEveryFrameAllocateNothing) {
  RecordingDisplay display(RecordingDisplay::Keeps::kCount);
  RecordingStream stream;
  TextScreen screen(ScreenSettings{false, 80, 25, true}, &display, stream);
  screen.clear();
  // Every cell in its own colours, so that the frame is as long as a frame gets.
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      screen.locate(row, column);
      screen.setColor((row * 80 + column) % 32, (row + column) % 8);
      screen.writeConsoleText("\xB0");
    }
  }
  display.redrawRequested = true;
  testing::startCountingAllocations();
  screen.flush();  // the whole frame again, asked by the display
  screen.writeConsoleText("\r\nOut of memory in module DUSKAVE  at address 0000:0000\r\n");
  screen.restoreScreen();
  EXPECT_EQ(testing::stopCountingAllocations(), 0u);
  EXPECT_GT(display.written, 80u * 25u);  // the whole frame
}

}  // namespace
}  // namespace duskave
