/*
 * Draws the banner into a TextScreen backed by a recording stream, then checks the cells, the
 * cursor and the bytes written. The redirected case compares the stream with text built from the
 * same golden screen that the terminal case must match, so one golden file governs both. The last
 * case writes on from where the banner leaves the cursor.
 */
#include "app/banner.h"

#include <gtest/gtest.h>

#include <string>

#include "fakes/fake_output_stream.h"
#include "support/golden_cells.h"
#include "support/golden_screen.h"
#include "support/screen_state.h"

namespace duskave {
namespace {

using testing::cellOf;
using testing::currentAttributeOf;
using testing::cursorColumnOf;
using testing::cursorRowOf;

TEST(Banner, FillsTheCellsAsTheGoldenBannerShowsThemAndLeavesTheCursorBelow) {
  testing::RecordingStream out;
  TextScreen screen(ScreenSettings{}, nullptr, out);
  drawBanner(screen);
  // The cursor is hidden on the terminal while the screen holds it.
  EXPECT_GOLDEN_SCREEN(testing::goldenScreenOf(screen, false), "banner");
  EXPECT_EQ(cursorRowOf(screen), 17);
  EXPECT_EQ(cursorColumnOf(screen), 1);
  EXPECT_EQ(currentAttributeOf(screen), 0x17);
  // Drawing changes cells only; no byte reaches the stream by itself.
  EXPECT_EQ(out.written, "");
}

TEST(Banner, WithOutputRedirectedTheLinesGoToStandardOutputAndTheScreenStaysCleared) {
  testing::RecordingStream out;
  TextScreen screen(ScreenSettings{.outputRedirected = true}, nullptr, out);
  drawBanner(screen);
  // The rows of the golden banner, each as wide as its strip.
  const testing::GoldenScreen banner = testing::readGoldenScreen("banner");
  std::string expected;
  // 13 rows of 76 columns, each closed by CR LF.
  for (int row = 4; row <= 16; ++row) {
    expected += testing::rowText(banner.screen, row, 1, 76) + "\r\n";
  }
  EXPECT_EQ(out.written, expected);
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      // ASSERT stops at the first wrong cell instead of reporting up to 2,000.
      ASSERT_EQ(cellOf(screen, row, column), (Cell{' ', 0x07}));
    }
  }
  EXPECT_EQ(cursorRowOf(screen), 16);  // the last locate; printLine moved no screen cursor
}

TEST(Banner, AReportAfterTheBannerShowsOnRow18AndThePromptOnRow20InTheCellsColours) {
  testing::RecordingStream out;
  TextScreen screen(ScreenSettings{}, nullptr, out);
  drawBanner(screen);
  // From row 17 the leading CR LF moves to 18, the closing one to 19; the prompt's own then gives
  // 20.
  screen.writeConsoleText("\r\nFile not found in module DUSKAVE  at address 1C2A:0047\r\n");
  screen.writeConsoleText("\r\nHit any key to return to system");
  screen.writeConsoleText("\r\n");
  // 0x07 although drawBanner leaves 0x17 as the current attribute.
  EXPECT_EQ(cellOf(screen, 17, 1), (Cell{' ', 0x07}));
  EXPECT_EQ(cellOf(screen, 18, 1), (Cell{'F', 0x07}));
  EXPECT_EQ(cellOf(screen, 19, 1), (Cell{' ', 0x07}));
  EXPECT_EQ(cellOf(screen, 20, 1), (Cell{'H', 0x07}));
  EXPECT_EQ(cursorRowOf(screen), 21);
  EXPECT_EQ(cursorColumnOf(screen), 1);
}

}  // namespace
}  // namespace duskave
