#include "support/golden_cells.h"

#include <array>
#include <cstddef>

#include "support/screen_state.h"

namespace duskave::testing {

namespace {

// PC colour numbers 0 to 7 as the terminal numbers them.
constexpr std::array<int, 8> kTerminalColour{0, 4, 2, 6, 1, 5, 3, 7};

// The glyph of every code, from the chart checked by eye: code 16 (r - 1) + c - 1 stands at
// row r, column c.
const std::string& glyphOf(std::uint8_t code) {
  static const GoldenScreen chart = readGoldenScreen("code_page_437");
  return chart.screen[code / 16u][code % 16u].glyph;
}

ShownCell shownCell(Cell cell) {
  const int foreground = cell.attribute & 0x0F;
  ShownCell shown;
  shown.glyph = glyphOf(cell.character);
  shown.foreground = (foreground & 8) + kTerminalColour[static_cast<std::size_t>(foreground & 7)];
  shown.background = kTerminalColour[static_cast<std::size_t>((cell.attribute >> 4) & 7)];
  shown.blink = (cell.attribute & 0x80) != 0;
  return shown;
}

}  // namespace

GoldenScreen goldenScreenOf(const TextScreen& screen, bool cursorShown) {
  GoldenScreen golden;
  golden.screen.resize(static_cast<std::size_t>(heightOf(screen)));
  for (int row = 1; row <= heightOf(screen); ++row) {
    for (int column = 1; column <= widthOf(screen); ++column) {
      golden.screen[static_cast<std::size_t>(row - 1)].push_back(
          shownCell(cellOf(screen, row, column)));
    }
  }
  golden.cursor = {cursorShown, cursorRowOf(screen), cursorColumnOf(screen)};
  return golden;
}

}  // namespace duskave::testing
