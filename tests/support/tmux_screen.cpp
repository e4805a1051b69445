/*
 * Drives a private tmux server from tests and turns what its pane shows into cells that can be
 * checked. The constructor writes a script that runs the command, stores its exit status in a file
 * and then prints a prompt; the waiting methods poll that file and the pane's text. Every later
 * request passes through one helper that builds a tmux command line and returns its standard
 * output. Styled captures are parsed into a grid of cells, and a second player does the same for
 * raw output bytes without tmux, sharing the colour handling.
 */
#include "support/tmux_screen.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/shell_quoted.h"

namespace duskave::testing {

namespace {

// Applies the parameters of one select-graphic-rendition sequence.
void applyRendition(std::string_view parameters, ShownCell& state) {
  // An empty parameter counts as 0, so ESC [ m yields {0} and resets everything, while "1;31"
  // yields {1, 31}.
  std::vector<int> numbers;
  int value = 0;
  bool any = false;
  for (char c : parameters) {
    if (c == ';') {
      numbers.push_back(any ? value : 0);
      value = 0;
      any = false;
    } else if (c >= '0' && c <= '9') {
      value = value * 10 + (c - '0');
      any = true;
    }
  }
  numbers.push_back(any ? value : 0);
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    int n = numbers[i];
    if (n == 0) {
      state = ShownCell{};
    } else if (n == 1) {
      state.bold = true;
    } else if (n == 22) {
      state.bold = false;
    } else if (n == 5) {
      state.blink = true;
    } else if (n == 25) {
      state.blink = false;
    } else if (n >= 30 && n <= 37) {
      state.foreground = n - 30;
    } else if (n == 39) {
      state.foreground = -1;
    } else if (n >= 40 && n <= 47) {
      state.background = n - 40;
    } else if (n == 49) {
      state.background = -1;
    } else if (n >= 90 && n <= 97) {
      // Bright colours follow the eight normal ones: 91 becomes 9.
      state.foreground = n - 90 + 8;
    } else if (n >= 100 && n <= 107) {
      state.background = n - 100 + 8;
    } else if ((n == 38 || n == 48) && i + 2 < numbers.size() && numbers[i + 1] == 5) {
      (n == 38 ? state.foreground : state.background) = numbers[i + 2];
      // Steps over the 5 and the colour number, which would otherwise be read as renditions
      // themselves: in 38;5;1 they would switch on blink and bold.
      i += 2;
    }
  }
}

// Together with the process id this gives each server of the process its own socket name.
std::atomic<int> gServerCount{0};

}  // namespace

// The rendition state carries on across line ends until a sequence changes it. Rows beyond
// `height` and glyphs beyond `width` are dropped, and each character counts as one column.
ShownScreen parseCapture(std::string_view capture, int width, int height) {
  ShownScreen screen(static_cast<std::size_t>(height),
                     std::vector<ShownCell>(static_cast<std::size_t>(width)));
  ShownCell state;
  int row = 0;
  int column = 0;
  std::size_t i = 0;
  while (i < capture.size() && row < height) {
    unsigned char c = static_cast<unsigned char>(capture[i]);
    if (c == 0x1b && i + 1 < capture.size() && capture[i + 1] == '[') {
      // A byte from 0x40 to 0x7e ends the sequence. If none comes, `end` reaches the end of the
      // capture and the outer loop stops.
      std::size_t end = i + 2;
      while (end < capture.size() && !(capture[end] >= 0x40 && capture[end] <= 0x7e)) ++end;
      if (end < capture.size() && capture[end] == 'm') {
        applyRendition(capture.substr(i + 2, end - i - 2), state);
      }
      i = end + 1;
      continue;
    }
    if (c == '\n') {
      ++row;
      column = 0;
      ++i;
      continue;
    }
    // The lead byte tells the length of the UTF-8 character: 0xE2 starts one of three bytes, which
    // together fill one cell.
    std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (column < width) {
      ShownCell cell = state;
      cell.glyph = std::string(capture.substr(i, length));
      screen[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = cell;
    }
    ++column;
    i += length;
  }
  return screen;
}

ShownScreen playOnBlankTerminal(std::string_view bytes, int width, int height,
                                ShownCursor* cursor) {
  ShownScreen screen(static_cast<std::size_t>(height),
                     std::vector<ShownCell>(static_cast<std::size_t>(width)));
  ShownCell state;
  int row = 1;
  int column = 1;
  bool visible = true;
  std::size_t i = 0;
  while (i < bytes.size()) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == 0x1b && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      std::size_t end = i + 2;
      while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7e)) ++end;
      std::string_view parameters = bytes.substr(i + 2, end - i - 2);
      // A sequence cut off at the end gets 0, which matches no branch below.
      char final = end < bytes.size() ? bytes[end] : 0;
      if (final == 'm') {
        applyRendition(parameters, state);
      } else if (final == 'H') {
        // atoi stops at the semicolon, so "5;10" gives row 5 and column 10. A bare ESC [ H gives
        // row 0, which the clamp turns into 1.
        row = std::atoi(std::string(parameters).c_str());
        auto semicolon = parameters.find(';');
        column = semicolon == std::string_view::npos
                     ? 1
                     : std::atoi(std::string(parameters.substr(semicolon + 1)).c_str());
        row = std::clamp(row, 1, height);
        column = std::clamp(column, 1, width);
      } else if (parameters == "?25" && (final == 'l' || final == 'h')) {
        visible = final == 'h';
      }
      i = end + 1;
      continue;
    }
    std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    // Control bytes are passed over: they neither draw nor move the cursor.
    if (c >= 0x20) {
      ShownCell cell = state;
      cell.glyph = std::string(bytes.substr(i, length));
      screen[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)] = cell;
      // At the last column the cursor stays put, so further characters overwrite that cell instead
      // of wrapping.
      if (column < width) ++column;
    }
    i += length;
  }
  if (cursor != nullptr) *cursor = {visible, row, column};
  return screen;
}

// Both ends are included and nothing is checked against the grid: on a screen narrower than 80
// columns, `last` must be given.
std::string rowText(const ShownScreen& screen, int row, int first, int last) {
  std::string text;
  for (int column = first; column <= last; ++column) {
    text += screen[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)].glyph;
  }
  return text;
}

// Reads until the command closes its output, then waits for it to end. Its exit status is dropped;
// only a failure to start the pipe throws.
std::string runShell(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot run: " + command);
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

TmuxScreen::TmuxScreen(const std::string& command, int width, int height, bool recordOutput)
    : width_(width), height_(height) {
  socket_ = "duskave-" + std::to_string(::getpid()) + "-" + std::to_string(gServerCount++);
  // A recorded command waits until the record is set up.
  const std::string start = recordOutput ? "while [ ! -e recording ]; do sleep 0.01; done\n" : "";
  // The status is written under another name and then moved, so a reader never finds a
  // half-written file. The final sleep keeps the pane open after the command, so that its contents
  // can still be captured.
  writeWholeFile(directory_ + "/run.sh", "cd " + shellQuoted(directory_) + "\n" + start + command +
                                             "\necho $? > status.tmp && mv status.tmp status\n"
                                             "printf '%s' '" +
                                             std::string(kPrompt) + "'\nexec sleep 3600\n");
  tmux("new-session -d -x " + std::to_string(width) + " -y " + std::to_string(height) + " " +
       shellQuoted("sh " + shellQuoted(directory_ + "/run.sh")));
  // The pipe must be in place before the file "recording" appears, since that file releases the
  // waiting script; the other way round, the first bytes could be missed.
  if (recordOutput) {
    tmux("pipe-pane -o " + shellQuoted("cat > " + shellQuoted(directory_ + "/output.bin")));
    writeWholeFile(directory_ + "/recording", "");
  }
}

TmuxScreen::~TmuxScreen() { tmux("kill-server"); }

// The own socket and the empty configuration keep the user's tmux server and settings out. The
// arguments go through a shell, so callers quote what needs it. Error messages are discarded, so a
// failed request shows only in its output.
std::string TmuxScreen::tmux(const std::string& arguments) const {
  return runShell("LC_ALL=C.UTF-8 tmux -u -L " + socket_ + " -f /dev/null " + arguments +
                  " 2>/dev/null");
}

std::optional<int> TmuxScreen::exitStatus() const {
  std::ifstream in(directory_ + "/status");
  int status;
  if (in >> status) return status;
  return std::nullopt;
}

std::optional<int> TmuxScreen::runToEnd() const {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    // This short wait also paces the loop between looks at the screen.
    if (auto status = waitForExit(std::chrono::milliseconds(100))) return status;
    if (captureText().find("Hit any key") != std::string::npos) {
      sendKeys("x");
      if (auto status = waitForExit(std::chrono::seconds(2))) return status;
    }
  }
  return std::nullopt;
}

// The status is looked up before the deadline, so even a zero timeout checks once.
std::optional<int> TmuxScreen::waitForExit(std::chrono::milliseconds timeout) const {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    if (auto status = exitStatus()) {
      // The prompt follows the status; wait until it shows so the pane has settled.
      waitForText(kPrompt, std::chrono::seconds(5));
      // Returned even if the prompt did not show within those 5 s, which come on top of `timeout`.
      return status;
    }
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Rows are separated by line feeds in the captured text, so a text broken over two rows is not
// found.
bool TmuxScreen::waitForText(std::string_view text, std::chrono::milliseconds timeout) const {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    if (captureText().find(text) != std::string::npos) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

ShownScreen TmuxScreen::capture() const {
  return parseCapture(tmux("capture-pane -e -N -p"), width_, height_);
}

std::string TmuxScreen::captureText() const { return tmux("capture-pane -p"); }

// tmux counts from 0, the result from 1: "1 4 0" becomes a visible cursor at row 5, column 1.
// Without an answer the result is hidden at row 0, column 0.
ShownCursor TmuxScreen::cursor() const {
  std::istringstream in(tmux("display-message -p '#{cursor_flag} #{cursor_y} #{cursor_x}'"));
  int flag = 0;
  int y = -1;
  int x = -1;
  in >> flag >> y >> x;
  return {flag == 1, y + 1, x + 1};
}

std::string TmuxScreen::value(const std::string& name) const {
  std::string text = tmux("display-message -p '#{" + name + "}'");
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// The keys are passed unquoted, so "x Enter" sends two keys.
void TmuxScreen::sendKeys(const std::string& keys) const { tmux("send-keys " + keys); }

void TmuxScreen::resize(int width, int height) {
  tmux("resize-window -x " + std::to_string(width) + " -y " + std::to_string(height));
  // capture() sizes its grid by these fields, so they must follow the window.
  width_ = width;
  height_ = height;
}

std::string TmuxScreen::output() const { return readWholeFile(directory_ + "/output.bin"); }

void TmuxScreen::closePane() const { tmux("kill-pane"); }

// Compares the first six columns of each row from the top and returns the first match, so the
// screen must be at least that wide.
int promptRow(const ShownScreen& screen) {
  const int width = static_cast<int>(TmuxScreen::kPrompt.size());
  for (int row = 1; row <= static_cast<int>(screen.size()); ++row) {
    if (rowText(screen, row, 1, width) == TmuxScreen::kPrompt) return row;
  }
  return 0;
}

}  // namespace duskave::testing
