#include "console/screen_renderer.h"

#include <array>
#include <string_view>

#include "console/code_page_437.h"

namespace duskave {

namespace {

// PC colour numbers 0 to 7 (black, blue, green, cyan, red, magenta, brown, grey) as the
// terminal numbers them (black, red, green, yellow, blue, magenta, cyan, white).
constexpr std::array<int, 8> kTerminalColour{0, 4, 2, 6, 1, 5, 3, 7};

// The rendition of every cell drawn without colour, outside the range of attribute bytes.
constexpr int kPlain = 0x100;
constexpr std::string_view kPlainRendition = "\x1b[0m";
// Erases the whole window, in the rendition in effect.
constexpr std::string_view kEraseWindow = "\x1b[2J";

// The decimal digits of a value from 0 on, without a text of their own.
void appendNumber(int value, std::string& out) {
  char digits[12];
  int count = 0;
  unsigned rest = value < 0 ? 0u : static_cast<unsigned>(value);
  do {
    digits[count++] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest != 0);
  while (count > 0) out.push_back(digits[--count]);
}

}  // namespace

ScreenRenderer::ScreenRenderer(int width, int height, bool utf8, bool colour)
    : width_(width),
      height_(height),
      utf8_(utf8),
      colour_(colour),
      shown_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {}

void ScreenRenderer::invalidate() {
  shownKnown_ = false;
  cursorRow_ = 0;
  cursorColumn_ = 0;
  attribute_ = -1;
}

void ScreenRenderer::eraseWindow(std::string& out) {
  out += kPlainRendition;
  out += kEraseWindow;
  invalidate();
}

std::size_t ScreenRenderer::largestFrame() const {
  // "ESC [ row ; column H" with up to 10 digits each, "ESC [ 0 ; 9x ; 4x ; 5 m", a glyph of
  // up to three bytes.
  constexpr std::size_t kCursor = 2 + 10 + 1 + 10 + 1;
  constexpr std::size_t kRendition = 13;
  constexpr std::size_t kGlyph = 3;
  return kPlainRendition.size() + kEraseWindow.size() +
         static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) *
             (kCursor + kRendition + kGlyph) +
         kCursor;
}

void ScreenRenderer::appendAttribute(std::uint8_t attribute, std::string& out) {
  int foreground = attribute & 0x0F;
  int background = (attribute >> 4) & 0x07;
  out += "\x1b[0;";
  appendNumber((foreground >= 8 ? 90 : 30) + kTerminalColour[foreground & 7], out);
  out += ';';
  appendNumber(40 + kTerminalColour[background], out);
  if (attribute & 0x80) out += ";5";
  out += 'm';
}

void ScreenRenderer::placeCursor(int row, int column, std::string& out) {
  out += "\x1b[";
  appendNumber(row, out);
  out += ';';
  appendNumber(column, out);
  out += 'H';
  cursorRow_ = row;
  cursorColumn_ = column;
}

void ScreenRenderer::drawFrame(const std::vector<Cell>& cells, std::string& out) {
  std::size_t index = 0;
  for (int row = 1; row <= height_; ++row) {
    for (int column = 1; column <= width_; ++column, ++index) {
      const Cell& cell = cells[index];
      if (shownKnown_ && shown_[index] == cell) continue;
      if (row != cursorRow_ || column != cursorColumn_) placeCursor(row, column, out);
      const int rendition = colour_ ? cell.attribute : kPlain;
      if (rendition != attribute_) {
        if (colour_) {
          appendAttribute(cell.attribute, out);
        } else {
          out += kPlainRendition;
        }
        attribute_ = rendition;
      }
      appendGlyph(out, cell.character, utf8_);
      shown_[index] = cell;
      // Automatic wrap is off, so the cursor stays in the last column once it is written.
      cursorColumn_ = column < width_ ? column + 1 : 0;
    }
  }
  shownKnown_ = true;
}

}  // namespace duskave
