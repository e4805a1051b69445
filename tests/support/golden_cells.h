// The text screen's cells as a golden screen shows them: each code page 437 character as its
// glyph in the chart of tests/e2e/golden/code_page_437.screen, each attribute as the
// terminal's colours (PC black, blue, green, cyan, red, magenta, brown, grey as the terminal's
// 0, 4, 2, 6, 1, 5, 3, 7; bright foregrounds 8 to 15; bit 7 blink), so that the screen model is
// compared with the golden screens in this process, without a terminal.
#pragma once

#include "console/text_screen.h"
#include "support/golden_screen.h"

namespace duskave::testing {

// The screen's cells, with its cursor at the screen's cursor position when `cursorShown` (as
// once the screen is given back), else hidden (as while the screen holds the terminal).
GoldenScreen goldenScreenOf(const TextScreen& screen, bool cursorShown);

}  // namespace duskave::testing
