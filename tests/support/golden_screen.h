// Golden screens: whole 80 x 25 screens as a real terminal showed them, kept as text files in
// tests/e2e/golden/ (its README.md describes the format), and compared cell by cell, with the
// colours and the cursor, with what a tmux pane shows.
#pragma once

#include <chrono>
#include <string>

#include "support/tmux_screen.h"

namespace duskave::testing {

struct GoldenScreen {
  ShownScreen screen;
  ShownCursor cursor;  // the row and column count only when the cursor is visible
};

// The file of the golden screen `name` in the source tree.
std::string goldenScreenPath(const std::string& name);

// Reads a golden screen from its text; throws std::runtime_error naming the line that does not
// fit the format.
GoldenScreen parseGoldenScreen(const std::string& text);
// Reads the golden screen `name`; throws when it is missing or malformed. The banner's title
// row names the version of the program that showed it: it is read with this build's version in
// its place (the blanks after it take up a difference in length), so that a new version needs
// no new golden screens, and a banner that shows another version than the build's differs.
GoldenScreen readGoldenScreen(const std::string& name);
// The file's text for a screen, after the comment lines `comments` (each begun with "#").
std::string formatGoldenScreen(const GoldenScreen& golden, const std::string& comments);

// The rows whose text or colours differ, golden above shown, and the cursor when it differs;
// empty when the screens are the same.
std::string screenDifference(const GoldenScreen& golden, const GoldenScreen& shown);

// Whether DUSKAVE_UPDATE_GOLDEN=1 asks the screen tests to write their golden screens anew.
bool updatingGoldenScreens();

// Compares the pane with the golden screen `name`, capturing again until they agree or
// `timeout` has passed (the terminal may still be catching up with the program); returns the
// difference of the last capture, empty when they agree. When updating, it instead waits until
// the pane has stopped changing and writes what it shows into the golden file, keeping the
// file's comment lines.
std::string compareWithGolden(const TmuxScreen& pane, const std::string& name,
                              std::chrono::milliseconds timeout = std::chrono::seconds(10));
// The same for a screen that is known whole at once (one made in this process): compared once,
// and never written, since the golden screens are what a real terminal showed.
std::string compareWithGolden(const GoldenScreen& shown, const std::string& name);

}  // namespace duskave::testing

// In a gtest test: compares the pane (or a GoldenScreen made in this process) with the golden
// screen `name`, or writes it anew from the pane when updating, and fails the test with the
// difference.
#define EXPECT_GOLDEN_SCREEN(pane, name)                                                    \
  do {                                                                                      \
    const std::string goldenDifference = ::duskave::testing::compareWithGolden(pane, name); \
    EXPECT_TRUE(goldenDifference.empty()) << goldenDifference;                              \
  } while (false)
