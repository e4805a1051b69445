// The text screen: the cells, the current colours and the cursor of a PC colour text display,
// with the four operations the run draws with (clear, setColor, locate, printLine). The cells
// are the truth; a Display, when there is one, is brought up to date with them.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "console/display.h"
#include "console/screen_cell.h"
#include "console/screen_renderer.h"
#include "host/output_stream.h"

namespace duskave {

// What the screen needs to know of the place it runs in, read once at start.
struct ScreenSettings {
  bool outputRedirected = false;  // standard output is not the terminal
  int width = 80;                 // the display's size: its last column and bottom row
  int height = 25;
  bool utf8 = true;  // the terminal takes UTF-8; otherwise glyphs are drawn in ASCII
};

class TextScreen {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // `display` may be null: then the screen is the cells alone. `standardOutput` receives the
  // text of printLine while standard output is redirected. `waitForTunes` returns once no tune
  // sounds; the bell waits for it. `clock` paces the redraws (the steady clock when empty).
  TextScreen(ScreenSettings settings, Display* display, OutputStream& standardOutput,
             std::function<void()> waitForTunes = {}, Clock clock = {});

  // Blanks every row in the current attribute and puts the cursor at row 1, column 1.
  void clear();
  // Foreground 0 to 31 (16 to 31 blink), background 0 to 15; error 5 otherwise.
  void setColor(int foreground, int background);
  // Row 1 to the bottom row, column 1 to the last column; error 5 otherwise.
  void locate(int row, int column);
  // Writes the text at the cursor and ends the line; to standard output when it is redirected.
  void printLine(std::string_view text);

  // Text that standard output sends to the terminal (the error report and the key prompt):
  // each character takes the cell at the cursor and keeps that cell's attribute; CR goes to
  // column 1, LF one row down but no lower than the last row of the text window, which then
  // scrolls. The display is brought up to date at once.
  void writeConsoleText(std::string_view text);
  // A line end of the report or the prompt while standard output is redirected: the cursor
  // alone moves to column 1 of the next row, no lower than the last row of the text window.
  void noteReportLineEnd();

  // Brings the display up to date with the cells now; the whole frame when the display asks
  // for it (the run was continued after a stop). Allocates nothing.
  void render();
  // Shows the cursor again at the cursor position and undoes every terminal mode the screen
  // set; the contents and colours stay. Does nothing when no screen operation happened.
  void restoreScreen();

  Cell cell(int row, int column) const { return cells_[index(row, column)]; }
  int cursorRow() const { return cursorRow_; }
  int cursorColumn() const { return cursorColumn_; }
  std::uint8_t currentAttribute() const { return currentAttribute_; }
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  std::size_t index(int row, int column) const {
    return static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(width_) +
           static_cast<std::size_t>(column - 1);
  }
  // The text window is rows 1 to this one; the bottom row lies outside it.
  int textWindowLastRow() const { return height_ - 1; }
  void takeOver();
  void renderSoon();
  void printToStream(std::string_view text);
  void printToDisplay(std::string_view text);
  void putChar(char c);
  // A run of characters that are no control codes, copied a row's piece at a time.
  void putRun(std::string_view run);
  void newLine();
  void scrollWindow(std::uint8_t fillAttribute);
  void blankRow(int row, std::uint8_t attribute);
  void blankScreen();
  void consoleLineFeed();
  void bell();

  int width_;
  int height_;
  bool outputRedirected_;
  Display* display_;
  OutputStream& standardOutput_;
  std::function<void()> waitForTunes_;
  Clock clock_;
  ScreenRenderer renderer_;

  std::vector<Cell> cells_;
  int foreground_ = 7;
  int background_ = 0;
  std::uint8_t currentAttribute_ = 0x07;
  int cursorRow_ = 1;
  int cursorColumn_ = 1;
  int streamColumn_ = 1;

  bool takenOver_ = false;
  std::chrono::steady_clock::time_point lastRender_{};
  // The bytes of a frame, in a store made with the screen (with a display), so that drawing
  // (the error report's among them) allocates nothing.
  std::string frame_;
};

}  // namespace duskave
