#include "console/screen_renderer.h"

#include <array>

#include "console/code_page_437.h"

namespace duskave {

namespace {

// PC colour numbers 0 to 7 (black, blue, green, cyan, red, magenta, brown, grey) as the
// terminal numbers them (black, red, green, yellow, blue, magenta, cyan, white).
constexpr std::array<int, 8> kTerminalColour{0, 4, 2, 6, 1, 5, 3, 7};

void appendNumber(int value, std::string& out) { out += std::to_string(value); }

}  // namespace

ScreenRenderer::ScreenRenderer(int width, int height, bool utf8)
    : width_(width),
      height_(height),
      utf8_(utf8),
      shown_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {}

void ScreenRenderer::invalidate() {
  shownKnown_ = false;
  cursorRow_ = 0;
  cursorColumn_ = 0;
  attribute_ = -1;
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
      if (cell.attribute != attribute_) {
        appendAttribute(cell.attribute, out);
        attribute_ = cell.attribute;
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
