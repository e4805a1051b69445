// A real terminal for the screen tests: a private tmux server with one pane of a fixed size that
// runs a shell command, and the pane's contents read back cell by cell with their colours.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp_directory.h"

namespace duskave::testing {

// One cell as the terminal shows it. Colours are the terminal's numbers: 0 to 7 the normal
// colours (0 black, 1 red, 2 green, 3 yellow, 4 blue, 5 magenta, 6 cyan, 7 white), 8 to 15 the
// bright ones, -1 the terminal's default.
struct ShownCell {
  std::string glyph = " ";
  int foreground = -1;
  int background = -1;
  bool bold = false;
  bool blink = false;
};
using ShownScreen = std::vector<std::vector<ShownCell>>;  // [row - 1][column - 1]

// Reads the output of `capture-pane -e -N -p` into rows of cells; missing cells are blanks in
// the default colours.
ShownScreen parseCapture(std::string_view capture, int width, int height);

struct ShownCursor {
  bool visible;
  int row;     // from 1
  int column;  // from 1
};

// A small stand-in for a terminal: plays the cursor positions, renditions and characters that
// the screen sends (autowrap off) onto a blank screen, for unit tests that need no tmux. When
// `cursor` is given, it receives the cursor as the bytes leave it: shown at row 1, column 1 at
// the start, hidden by ESC [ ? 25 l and shown again by ESC [ ? 25 h.
ShownScreen playOnBlankTerminal(std::string_view bytes, int width, int height,
                                ShownCursor* cursor = nullptr);

// The characters of a row from `first` to `last` (columns counted from 1).
std::string rowText(const ShownScreen& screen, int row, int first = 1, int last = 80);

class TmuxScreen {
 public:
  // The text the pane's shell prints after the command has ended, where a prompt would stand.
  static constexpr std::string_view kPrompt = "READY>";

  // Starts the server and runs `command` with sh in a fresh temporary directory. When it ends,
  // its exit status is kept and kPrompt is printed; the pane then stays as it is. With
  // `recordOutput` every byte that reaches the terminal from the start on is kept (output()).
  explicit TmuxScreen(const std::string& command, int width = 80, int height = 25,
                      bool recordOutput = false);
  ~TmuxScreen();
  TmuxScreen(const TmuxScreen&) = delete;
  TmuxScreen& operator=(const TmuxScreen&) = delete;

  const std::string& directory() const { return directory_; }

  // The command's exit status once it has ended; nothing while it still runs.
  std::optional<int> exitStatus() const;
  std::optional<int> waitForExit(std::chrono::milliseconds timeout) const;
  // Waits up to 20 s for the program to end, answering a key prompt should one come: a key
  // typed before the program waits for it is discarded, so it is typed again after a while,
  // long enough that no second key reaches the shell once the program has ended.
  std::optional<int> runToEnd() const;
  // Waits until the pane shows `text` somewhere.
  bool waitForText(std::string_view text, std::chrono::milliseconds timeout) const;

  ShownScreen capture() const;
  std::string captureText() const;
  ShownCursor cursor() const;
  // A value of the pane in tmux's format names, such as "wrap_flag" (1: automatic wrap on)
  // or "pane_tty" (the terminal's device).
  std::string value(const std::string& name) const;
  void sendKeys(const std::string& keys) const;
  // Resizes the window, as an operator does: the pane's programs get SIGWINCH.
  void resize(int width, int height);
  // The bytes the terminal received so far, after its own output processing (an LF that the
  // programs write arrives as CR LF), when recorded.
  std::string output() const;
  // Closes the pane as a closed terminal window does: the terminal hangs up under the command.
  void closePane() const;

 private:
  std::string tmux(const std::string& arguments) const;

  int width_;
  int height_;
  std::string socket_;
  TempDirectory temp_;  // removed after the server has ended
  std::string directory_ = temp_.string();
};

// Runs a shell command and returns what it printed on standard output.
std::string runShell(const std::string& command);

// The row at which the pane's shell prompt (TmuxScreen::kPrompt) stands at column 1 once the
// program has ended; 0 when it is not on the screen.
int promptRow(const ShownScreen& screen);

}  // namespace duskave::testing
