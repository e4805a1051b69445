// The text screen: the cells, the current colours and the cursor of a PC colour text display,
// with the four operations the run draws with (clear, setColor, locate, printLine). The cells
// are the truth; a Display, when there is one, is brought up to date with them, and standard
// output, while it is redirected, receives the text of printLine.
//
// What the run draws and prints reaches the terminal and standard output at the latest a
// frame's time (about 16.7 ms) after it was made, through a DeadlineTimer: the screen sets its
// deadline when it first holds something not yet shown, no sooner than a frame after the last
// time it was shown, and the timer's thread shows it. So the terminal is drawn at most about 60
// times a second, and stays up to date while the run makes no screen call for a long time.
// flush(), the bell, the report and restoreScreen show everything at once. The screen calls
// run on the main thread; the timer's thread only shows what they made, under the screen's
// lock.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_runs.h"
#include "console/screen_cell.h"
#include "console/screen_renderer.h"
#include "ports/console_output.h"
#include "ports/deadline_timer.h"
#include "ports/display.h"
#include "ports/output_stream.h"

namespace duskave {

namespace testing {
struct ScreenState;
}

// What the screen needs to know of the place it runs in, read once at start.
struct ScreenSettings {
  bool outputRedirected = false;  // standard output is not the terminal
  int width = 80;                 // the display's size: its last column and bottom row
  int height = 25;
  bool utf8 = true;    // the terminal takes UTF-8; otherwise glyphs are drawn in ASCII
  bool colour = true;  // false: drawn without colours and blink (NO_COLOR)
};

class TextScreen : public ConsoleOutput {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // `display` may be null: then the screen is the cells alone, and the text that standard
  // output sends to the terminal (the report) goes there plainly. `standardOutput` receives the
  // text of printLine while standard output is redirected. `waitForTunes` returns once no tune
  // sounds; the bell waits for it. `flushTimer` shows what waits after a frame's time; without
  // one, only flush() and the calls that show at once do. `clock` paces the frames (the steady
  // clock when empty).
  TextScreen(ScreenSettings settings, Display* display, OutputStream& standardOutput,
             std::function<void()> waitForTunes = {}, DeadlineTimer* flushTimer = nullptr,
             Clock clock = {});
  // Clears the timer's step: nothing is shown from the timer's thread after it.
  ~TextScreen() override;
  TextScreen(const TextScreen&) = delete;
  TextScreen& operator=(const TextScreen&) = delete;

  // Blanks every row in the current attribute and puts the cursor at row 1, column 1.
  void clear();
  // Foreground 0 to 31 (16 to 31 blink), background 0 to 15; kIllegalFunctionCall otherwise.
  void setColor(int foreground, int background);
  // Row 1 to the bottom row, column 1 to the last column; kIllegalFunctionCall otherwise.
  void locate(int row, int column);
  // Raises what locate(row, column) would raise, and changes nothing: for a step that must
  // know that a later locate holds before it starts.
  void checkPosition(int row, int column) const;
  // Writes the text at the cursor and ends the line; to standard output when it is redirected.
  void printLine(std::string_view text);

  // A few locate and printLine calls in a row (the progress line's four pairs) under one hold
  // of the screen: printLine takes the screen's lock for each line, a batch takes it once for
  // all of them, and its lines go to standard output, while it is redirected, in one write at
  // its end. A batch lives on the main thread for a few calls only, since the timer's step
  // waits for it; a bell in a printed text still lets the step run while it waits for the
  // tunes. Made by batch(), which takes the display over as the first of its calls would.
  class Batch {
   public:
    ~Batch() { screen_.writeHeld(); }
    // The batch has taken the display over: only the position is checked.
    void locate(int row, int column) {
      screen_.checkPosition(row, column);
      screen_.cursorRow_ = row;
      screen_.cursorColumn_ = column;
    }
    void printLine(std::string_view text) { screen_.printLineHeld(text, lock_); }
    // printLine of `count` spaces (the progress line blanks its fields with them): as a text
    // of its own making, not looked through for control codes.
    void printSpaces(std::size_t count) { screen_.printSpacesHeld(count); }

   private:
    friend class TextScreen;
    Batch(TextScreen& screen, std::unique_lock<std::mutex> lock)
        : screen_(screen), lock_(std::move(lock)) {}

    TextScreen& screen_;
    std::unique_lock<std::mutex> lock_;
  };
  Batch batch();

  // Text that standard output sends to the terminal (the error report and the key prompt),
  // shown at once. At the terminal each character takes the cell at the cursor and keeps that
  // cell's attribute; CR goes to column 1, LF one row down but no lower than the last row of
  // the text window, which then scrolls; without a display the text also goes to standard
  // output as it is. Redirected, the text goes to standard output after everything printed
  // before it, and at each CR LF the cursor alone moves to column 1 of the next row, no lower
  // than the last row of the text window. Allocates nothing.
  void writeConsoleText(std::string_view text);
  // The same for the bytes of the screen devices, shown as printed lines are: within a frame's
  // time rather than at once, since they come a byte at a time.
  void writeConsole(std::string_view bytes) override;
  // After restoreScreen: console text (a report line, with or without its CR LF) that the
  // cells no longer hold, since the window was too small for it, goes to the terminal once
  // more as a plain line, now that the terminal is given back. Nothing is written when the text
  // still shows, when standard output is redirected (it is in the file) or when no display
  // draws the screen (the text reached the terminal as it is). Allocates nothing.
  void repeatIfScrolledAway(std::string_view consoleText);

  // Brings the display and standard output up to date now; the whole frame when the display
  // asks for it (the run was continued after a stop, the window was resized). Allocates
  // nothing.
  void flush();
  // Brings everything up to date, then shows the cursor again at the cursor position and
  // undoes every terminal mode the screen set; the contents and colours stay. Touches no
  // terminal when no screen operation happened.
  void restoreScreen();

 private:
  // The tests read the cells, the cursor and the colours themselves through it
  // (tests/support/screen_state.h); the run only draws them.
  friend struct testing::ScreenState;

  Cell cell(int row, int column) const { return cells_[index(row, column)]; }
  std::size_t index(int row, int column) const {
    return static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(width_) +
           static_cast<std::size_t>(column - 1);
  }
  // The text window is rows 1 to this one; the bottom row lies outside it.
  int textWindowLastRow() const { return height_ - 1; }
  // The cells from the cursor to the end of its row (none at the column past the last).
  std::size_t roomInRow() const { return static_cast<std::size_t>(width_ + 1 - cursorColumn_); }
  // The cursor's cell; one past the row's last cell at the column past the last.
  Cell* cellAtCursor() { return cells_.data() + index(cursorRow_, cursorColumn_); }
  // The first screen operation takes the display over; the later ones only test that.
  void takeOver() {
    if (!takenOver_) takeOverNow();
  }
  void takeOverNow();
  // The lock as printLine needs it: held, except without a display while standard output is
  // the terminal, since the timer's step then shows nothing of the cells.
  std::unique_lock<std::mutex> printingLock();
  // The functions from here on run with the lock held; without a display, the ones that print
  // into the cells run without it, as printingLock says.
  //
  // The common line, on the cells, is one that fits the rest of its row and holds no character
  // below 0x20, so no control code (spaces never do): it goes into the cells at the cursor
  // here, in the caller, where a count the caller knows makes the copy a few moves. Any other
  // line, and every line while standard output is redirected, is printed carefully, out of
  // line.
  void printLineHeld(std::string_view text, std::unique_lock<std::mutex>& lock) {
    if (!outputRedirected_ && text.size() <= roomInRow() &&
        allAtOrAboveSpace(text.data(), text.size())) {
      copyIntoCells(cellAtCursor(), text.data(), text.size(), currentAttribute_);
      newLine();
      lineDone();
      return;
    }
    printLineCarefully(text, lock);
  }
  void printSpacesHeld(std::size_t count) {
    if (!outputRedirected_ && count <= roomInRow()) {
      fillCells(cellAtCursor(), count, Cell{' ', currentAttribute_});
      newLine();
      lineDone();
      return;
    }
    printSpacesCarefully(count);
  }
  [[gnu::noinline]] void printLineCarefully(std::string_view text,
                                            std::unique_lock<std::mutex>& lock);
  [[gnu::noinline]] void printSpacesCarefully(std::size_t count);
  // A printed line is shown soon where anything shows it: on standard output while it is
  // redirected, otherwise on the display. Once the timer is set, nothing is left to do.
  void lineDone() {
    if (!behind_ && (outputRedirected_ || display_ != nullptr)) showSoon();
  }
  void showSoon();
  void flushLocked();
  void drawLocked();
  // On standard output the common line (short, and free of line ends) is held at once; any
  // other goes out in runs between its line ends, out of line, so that the common line's way
  // stays short.
  void printToStream(std::string_view text);
  [[gnu::noinline]] void printRunsToStream(std::string_view text);
  void printSpacesToStream(std::size_t count);
  // Lines for standard output are gathered in `held_` and written at the end of the printLine
  // call or of the batch, and before anything else goes to standard output: `size` bytes,
  // made in place by `make`, after writing out what is held when they do not fit.
  template <typename Make>
  void hold(std::size_t size, Make make);
  void writeHeld();
  [[gnu::noinline]] void printRunsToDisplay(std::string_view text,
                                            std::unique_lock<std::mutex>& lock);
  void putChar(char c);
  // `size` characters that are no control codes, put into the cells a row's piece at a time
  // by `put(cells, from, count)`.
  template <typename Put>
  void putPieces(std::size_t size, Put put);
  // Spaces that do not fit the rest of their row, put as a text of as many would be.
  [[gnu::noinline]] void printLongSpaces(std::size_t count);
  // Column 1 of the next row; at the text window's last row, or below it, the window scrolls.
  // Every printed line ends with one, so it is kept here to be inlined.
  void newLine() {
    cursorColumn_ = 1;
    if (cursorRow_ < textWindowLastRow()) {
      ++cursorRow_;
    } else {
      cursorRow_ = textWindowLastRow();
      scrollWindow(currentAttribute_);
    }
  }
  void scrollWindow(std::uint8_t fillAttribute);
  void blankRow(int row, std::uint8_t attribute);
  void blankScreen();
  void putConsoleText(std::string_view text, bool showAtOnce);
  // Console text at the terminal: each character takes the cell at the cursor and keeps its
  // attribute; CR and LF move the cursor.
  void putIntoCells(std::string_view text);
  void consoleLineFeed();
  void reportLineEnds(std::string_view text);
  // Whether the cells, read row after row, hold the text somewhere.
  bool cellsHold(std::string_view text) const;
  void bell(std::unique_lock<std::mutex>& lock);

  int width_;
  int height_;
  bool outputRedirected_;
  Display* display_;
  OutputStream& standardOutput_;
  std::function<void()> waitForTunes_;
  DeadlineTimer* flushTimer_;
  Clock clock_;
  ScreenRenderer renderer_;

  // Held by the calls that change the cells or write, and by the timer's step: the cells, the
  // renderer and its frame, the display and standard output are shared with the step. The
  // cursor and the colours belong to the main thread alone, and so do the cells when there is
  // no display.
  std::mutex mutex_;

  std::vector<Cell> cells_;
  int foreground_ = 7;
  int background_ = 0;
  std::uint8_t currentAttribute_ = 0x07;
  int cursorRow_ = 1;
  int cursorColumn_ = 1;

  bool takenOver_ = false;
  // Something drawn or printed is not shown yet, and the timer is set for it.
  bool behind_ = false;
  std::chrono::steady_clock::time_point lastFlush_{};
  // The bytes of a frame, in a store made with the screen (with a display), so that drawing
  // (the error report's among them) allocates nothing.
  std::string frame_;
  // Lines waiting for standard output: room for a short line, and for a batch's few.
  std::array<char, 512> held_;
  std::size_t heldSize_ = 0;
  // The last byte of console text was a CR: the next LF ends a line.
  bool consoleAfterCarriageReturn_ = false;
};

}  // namespace duskave
