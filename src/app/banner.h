// The banner: blue strips on rows 4 to 16 of the cleared screen that name the program, its
// maker, its author and the author's board with its two dial-in lines.
#pragma once

#include "console/text_screen.h"

namespace duskave {

// Clears the screen, sets grey on blue and prints the thirteen banner rows from column 1, with
// the maker's notice on row 6 in blinking red; the call site is set before each call.
void drawBanner(TextScreen& screen);

}  // namespace duskave
