#include "console/text_screen.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/byte_runs.h"
#include "base/run_time_error.h"

namespace duskave {

namespace {

// What the run draws and prints is shown at most this often, and at the latest this long after
// it was made.
constexpr auto kFrameInterval = std::chrono::microseconds(16667);

constexpr char kBell = 7;
constexpr char kTab = 9;
constexpr char kLineFeed = 10;
constexpr char kHome = 11;
constexpr char kFormFeed = 12;
constexpr char kCarriageReturn = 13;
constexpr char kCursorRight = 28;
constexpr char kCursorLeft = 29;
constexpr char kCursorUp = 30;
constexpr char kCursorDown = 31;

bool isControlCode(char c) {
  // Every control code is below 32; the printable characters are sorted out by this first.
  if (static_cast<unsigned char>(c) >= 32) return false;
  switch (c) {
    case kBell:
    case kTab:
    case kLineFeed:
    case kHome:
    case kFormFeed:
    case kCarriageReturn:
    case kCursorRight:
    case kCursorLeft:
    case kCursorUp:
    case kCursorDown:
      return true;
    default:
      return false;
  }
}

// The length of the run of characters at the start of the text that are no control codes.
std::size_t printableRun(std::string_view text) {
  return runUntilStop(text.data(), text.size(), isControlCode);
}

// The length of the run at the start of the text that holds no LF and no CR.
std::size_t lineEndFreeRun(std::string_view text) {
  return runUntilStop(text.data(), text.size(),
                      [](char c) { return c == kLineFeed || c == kCarriageReturn; });
}

// What a line end becomes on standard output.
constexpr std::string_view kLineEnd = "\r\n";

// A line up to this long, without line ends, is held to go to standard output in one piece.
constexpr std::size_t kShortLine = 128;

// Terminal modes held while the screen owns the terminal, each with its undo.
constexpr std::string_view kResetAttributes = "\x1b[0m";
constexpr std::string_view kAutoWrapOff = "\x1b[?7l";
constexpr std::string_view kAutoWrapOn = "\x1b[?7h";
constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kShowCursor = "\x1b[?25h";

}  // namespace

TextScreen::TextScreen(ScreenSettings settings, Display* display, OutputStream& standardOutput,
                       std::function<void()> waitForTunes, DeadlineTimer* flushTimer, Clock clock)
    // A window of at least one row is needed for the line ends to have a row to scroll.
    : width_(std::max(settings.width, 1)),
      height_(std::max(settings.height, 2)),
      outputRedirected_(settings.outputRedirected),
      display_(display),
      standardOutput_(standardOutput),
      waitForTunes_(std::move(waitForTunes)),
      flushTimer_(flushTimer),
      clock_(clock ? std::move(clock) : Clock(&std::chrono::steady_clock::now)),
      renderer_(width_, height_, settings.utf8, settings.colour),
      cells_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_)) {
  if (display_ != nullptr) frame_.reserve(renderer_.largestFrame());
  if (flushTimer_ != nullptr) flushTimer_->setStep([this] { flush(); });
}

TextScreen::~TextScreen() {
  if (flushTimer_ != nullptr) flushTimer_->setStep({});
}

void TextScreen::takeOverNow() {
  std::lock_guard lock(mutex_);
  takenOver_ = true;
  if (display_ == nullptr) return;
  // The attributes the renderer sets are reset at the end, then the wrap and the cursor.
  display_->setMode("", kResetAttributes);
  display_->setMode(kAutoWrapOff, kAutoWrapOn);
  display_->setMode(kHideCursor, kShowCursor);
  renderer_.invalidate();
}

void TextScreen::showSoon() {
  if (behind_) return;  // the timer is set already
  behind_ = true;
  if (flushTimer_ != nullptr) flushTimer_->runAt(std::max(clock_(), lastFlush_ + kFrameInterval));
}

void TextScreen::flush() {
  std::lock_guard lock(mutex_);
  flushLocked();
}

void TextScreen::flushLocked() {
  behind_ = false;
  lastFlush_ = clock_();
  writeHeld();
  standardOutput_.flush();
  drawLocked();
}

void TextScreen::drawLocked() {
  if (display_ == nullptr || !takenOver_) return;
  frame_.clear();
  // Drawn whole on a window erased whole, so that nothing the terminal made of it meanwhile
  // stays, past the screen's last column and row too.
  if (display_->takeRedrawRequest()) renderer_.eraseWindow(frame_);
  renderer_.drawFrame(cells_, frame_);
  if (frame_.empty()) return;
  display_->write(frame_);
  display_->flush();
}

void TextScreen::restoreScreen() {
  std::lock_guard lock(mutex_);
  flushLocked();
  if (!takenOver_) return;
  if (display_ != nullptr) {
    frame_.clear();
    renderer_.placeCursor(cursorRow_, std::min(cursorColumn_, width_), frame_);
    display_->write(frame_);
    display_->undoModes();
  }
  takenOver_ = false;
}

void TextScreen::blankRow(int row, std::uint8_t attribute) {
  auto begin = cells_.begin() + static_cast<std::ptrdiff_t>(index(row, 1));
  std::fill(begin, begin + width_, Cell{' ', attribute});
}

void TextScreen::blankScreen() {
  std::fill(cells_.begin(), cells_.end(), Cell{' ', currentAttribute_});
  cursorRow_ = 1;
  cursorColumn_ = 1;
}

void TextScreen::clear() {
  takeOver();
  std::lock_guard lock(mutex_);
  blankScreen();
  if (display_ != nullptr) showSoon();
}

void TextScreen::setColor(int foreground, int background) {
  if (foreground < 0 || foreground > 31 || background < 0 || background > 15) {
    raiseError(kIllegalFunctionCall);
  }
  takeOver();
  foreground_ = foreground;
  background_ = background;
  currentAttribute_ = static_cast<std::uint8_t>(((foreground & 0x10) ? 0x80 : 0) +
                                                (background & 7) * 16 + (foreground & 15));
}

void TextScreen::locate(int row, int column) {
  checkPosition(row, column);
  takeOver();
  cursorRow_ = row;
  cursorColumn_ = column;
}

void TextScreen::checkPosition(int row, int column) const {
  if (row < 1 || row > height_ || column < 1 || column > width_) {
    raiseError(kIllegalFunctionCall);
  }
}

void TextScreen::scrollWindow(std::uint8_t fillAttribute) {
  // Rows 2 to the window's last row move up one; the bottom row lies outside and stays.
  int windowLast = textWindowLastRow();
  auto first = cells_.begin();
  std::copy(first + static_cast<std::ptrdiff_t>(index(2, 1)),
            first + static_cast<std::ptrdiff_t>(index(windowLast + 1, 1)), first);
  blankRow(windowLast, fillAttribute);
}

template <typename Put>
void TextScreen::putPieces(std::size_t size, Put put) {
  for (std::size_t from = 0; from < size;) {
    if (cursorColumn_ > width_) newLine();
    const std::size_t count = std::min(roomInRow(), size - from);
    put(cellAtCursor(), from, count);
    cursorColumn_ += static_cast<int>(count);
    from += count;
  }
}

void TextScreen::putChar(char c) {
  if (cursorColumn_ > width_) newLine();
  *cellAtCursor() = Cell{static_cast<std::uint8_t>(c), currentAttribute_};
  ++cursorColumn_;
}

void TextScreen::bell(std::unique_lock<std::mutex>& lock) {
  if (waitForTunes_) {
    // The timer's step may show the cells meanwhile; they are whole between two characters.
    if (lock.owns_lock()) lock.unlock();
    waitForTunes_();
  }
  // Held from here to the end of the line (or of the batch), with a display or without one.
  if (!lock.owns_lock()) lock.lock();
  flushLocked();
  if (display_ != nullptr) {
    display_->write("\a");
    display_->flush();
  }
}

std::unique_lock<std::mutex> TextScreen::printingLock() {
  // Without a display the cells are the main thread's alone, and only a bell, which shows what
  // waits, takes the lock.
  std::unique_lock lock(mutex_, std::defer_lock);
  if (outputRedirected_ || display_ != nullptr) lock.lock();
  return lock;
}

TextScreen::Batch TextScreen::batch() {
  takeOver();
  return Batch(*this, printingLock());
}

void TextScreen::printLine(std::string_view text) {
  // Redirected, the text goes to standard output alone: the display stays as it is.
  if (!outputRedirected_) takeOver();
  std::unique_lock lock = printingLock();
  printLineHeld(text, lock);
  writeHeld();
}

void TextScreen::printLineCarefully(std::string_view text, std::unique_lock<std::mutex>& lock) {
  if (outputRedirected_) {
    printToStream(text);
  } else {
    printRunsToDisplay(text, lock);
  }
  lineDone();
}

void TextScreen::printSpacesCarefully(std::size_t count) {
  if (outputRedirected_) {
    printSpacesToStream(count);
  } else {
    printLongSpaces(count);
  }
  lineDone();
}

void TextScreen::printLongSpaces(std::size_t count) {
  // As a long text: it starts on the next row, and runs on over the rows after it.
  if (cursorColumn_ != 1) newLine();
  putPieces(count, [&](Cell* cells, std::size_t, std::size_t pieceCount) {
    fillCells(cells, pieceCount, Cell{' ', currentAttribute_});
  });
  newLine();
}

template <typename Make>
void TextScreen::hold(std::size_t size, Make make) {
  if (size > held_.size() - heldSize_) writeHeld();
  make(held_.data() + heldSize_);
  heldSize_ += size;
}

void TextScreen::writeHeld() {
  if (heldSize_ == 0) return;
  standardOutput_.write({held_.data(), heldSize_});
  heldSize_ = 0;
}

void TextScreen::printToStream(std::string_view text) {
  // The text goes to the stream in runs between its line ends, which become CR LF. Every line
  // ends with its CR LF, so each begins at the start of a line of the stream. The common line,
  // short and without line ends (most hold no byte below 0x20 at all), is held with its CR LF
  // to go out with the lines around it.
  if (text.size() <= kShortLine &&
      (allAtOrAboveSpace(text.data(), text.size()) || lineEndFreeRun(text) == text.size())) {
    hold(text.size() + kLineEnd.size(), [&](char* line) {
      std::memcpy(line, text.data(), text.size());
      std::memcpy(line + text.size(), kLineEnd.data(), kLineEnd.size());
    });
    return;
  }
  printRunsToStream(text);
}

void TextScreen::printRunsToStream(std::string_view text) {
  writeHeld();
  while (!text.empty()) {
    std::size_t run = lineEndFreeRun(text);
    if (run == 0) {
      standardOutput_.write(kLineEnd);
      text.remove_prefix(1);
      continue;
    }
    standardOutput_.write(text.substr(0, run));
    text.remove_prefix(run);
  }
  standardOutput_.write(kLineEnd);
}

void TextScreen::printSpacesToStream(std::size_t count) {
  for (; count > kShortLine; count -= kShortLine) {
    hold(kShortLine, [](char* spaces) { std::memset(spaces, ' ', kShortLine); });
  }
  hold(count + kLineEnd.size(), [&](char* line) {
    std::memset(line, ' ', count);
    std::memcpy(line + count, kLineEnd.data(), kLineEnd.size());
  });
}

void TextScreen::printRunsToDisplay(std::string_view text, std::unique_lock<std::mutex>& lock) {
  if (cursorColumn_ != 1 && text.size() > roomInRow()) newLine();
  while (!text.empty()) {
    const std::size_t run = printableRun(text);
    if (run > 0) {
      putPieces(run, [&](Cell* cells, std::size_t from, std::size_t count) {
        copyIntoCells(cells, text.data() + from, count, currentAttribute_);
      });
      text.remove_prefix(run);
      continue;
    }
    char code = text.front();
    text.remove_prefix(1);
    switch (code) {
      case kBell:
        bell(lock);
        break;
      case kTab:
        do {
          putChar(' ');
        } while ((cursorColumn_ - 1) % 8 != 0 && cursorColumn_ != width_ + 1);
        break;
      case kLineFeed:
      case kCarriageReturn:
        newLine();
        break;
      case kHome:
        cursorRow_ = 1;
        cursorColumn_ = 1;
        break;
      case kFormFeed:
        blankScreen();
        break;
      case kCursorRight:
        if (cursorColumn_ < width_) {
          ++cursorColumn_;
        } else if (cursorRow_ < textWindowLastRow()) {
          cursorColumn_ = 1;
          ++cursorRow_;
        }
        break;
      case kCursorLeft:
        if (cursorColumn_ > 1) {
          --cursorColumn_;
        } else if (cursorRow_ != 1 && cursorRow_ != height_) {
          cursorColumn_ = width_;
          --cursorRow_;
        }
        break;
      case kCursorUp:
        if (cursorRow_ != 1 && cursorRow_ != height_) --cursorRow_;
        break;
      case kCursorDown:
        if (cursorRow_ < textWindowLastRow()) ++cursorRow_;
        break;
    }
  }
  newLine();
}

void TextScreen::writeConsoleText(std::string_view text) { putConsoleText(text, true); }

void TextScreen::writeConsole(std::string_view bytes) { putConsoleText(bytes, false); }

void TextScreen::putConsoleText(std::string_view text, bool showAtOnce) {
  if (!outputRedirected_) takeOver();
  std::lock_guard lock(mutex_);
  // Redirected, the text goes to standard output; without a display the terminal cannot place
  // the cursor, so the text reaches it as it is.
  if (outputRedirected_ || display_ == nullptr) standardOutput_.write(text);
  if (outputRedirected_) {
    reportLineEnds(text);
  } else {
    putIntoCells(text);
  }
  if (showAtOnce) {
    flushLocked();
  } else {
    showSoon();
  }
}

void TextScreen::putIntoCells(std::string_view text) {
  for (char c : text) {
    if (c == kCarriageReturn) {
      cursorColumn_ = 1;
    } else if (c == kLineFeed) {
      consoleLineFeed();
    } else {
      if (cursorColumn_ > width_) {
        cursorColumn_ = 1;
        consoleLineFeed();
      }
      cells_[index(cursorRow_, cursorColumn_)].character = static_cast<std::uint8_t>(c);
      ++cursorColumn_;
    }
  }
}

void TextScreen::consoleLineFeed() {
  if (cursorRow_ >= textWindowLastRow()) {
    // Console output scrolls the window, blanking the new row in the colours under the cursor.
    std::uint8_t fill = cell(cursorRow_, std::min(cursorColumn_, width_)).attribute;
    cursorRow_ = textWindowLastRow();
    scrollWindow(fill);
  } else {
    ++cursorRow_;
  }
}

void TextScreen::reportLineEnds(std::string_view text) {
  // Followed from one text to the next: a device's line end comes a byte at a time.
  for (char c : text) {
    if (c == kLineFeed && consoleAfterCarriageReturn_) {
      cursorColumn_ = 1;
      cursorRow_ = std::min(cursorRow_ + 1, textWindowLastRow());
    }
    consoleAfterCarriageReturn_ = c == kCarriageReturn;
  }
}

bool TextScreen::cellsHold(std::string_view text) const {
  if (text.empty()) return true;
  if (text.size() > cells_.size()) return false;
  for (std::size_t start = 0; start + text.size() <= cells_.size(); ++start) {
    std::size_t n = 0;
    while (n < text.size() && cells_[start + n].character == static_cast<std::uint8_t>(text[n])) {
      ++n;
    }
    if (n == text.size()) return true;
  }
  return false;
}

void TextScreen::repeatIfScrolledAway(std::string_view consoleText) {
  while (!consoleText.empty() &&
         (consoleText.front() == kCarriageReturn || consoleText.front() == kLineFeed)) {
    consoleText.remove_prefix(1);
  }
  while (!consoleText.empty() &&
         (consoleText.back() == kCarriageReturn || consoleText.back() == kLineFeed)) {
    consoleText.remove_suffix(1);
  }
  std::lock_guard lock(mutex_);
  if (outputRedirected_ || display_ == nullptr || cellsHold(consoleText)) return;
  standardOutput_.write(consoleText);
  standardOutput_.write(kLineEnd);
  standardOutput_.flush();
}

}  // namespace duskave
