/*
 * Checks the banner on a screen that writes to a recording stream: the cells, colours and cursor
 * it leaves, its output when standard output is redirected, and where a fatal report lands beneath
 * it. Expected characters come from bannerLine, so a separate test pins the layout of those lines.
 */
#include "app/banner.h"

#include <gtest/gtest.h>

#include <string>

#include "app/version.h"
#include "fakes/fake_output_stream.h"

namespace duskave {
namespace {

TEST(Banner, FillsItsStripsAsTheLayoutSaysAndLeavesTheCursorBelow) {
  testing::RecordingStream out;
  TextScreen screen(ScreenSettings{}, nullptr, out);
  drawBanner(screen);
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      Cell cell = screen.cell(row, column);
      bool banner = row >= 4 && row <= 16 && column <= 76;
      // Row 6 has a colour of its own; columns 77 to 80 and the rows outside 4 to 16 keep 0x07.
      std::uint8_t attribute = !banner ? 0x07 : row == 6 ? 0x94 : 0x17;
      ASSERT_EQ(cell.attribute, attribute) << row << "," << column;
      // Columns count from 1 and the text from 0: column 26 is index 25.
      char expected = banner ? bannerLine(row)[static_cast<std::size_t>(column - 1)] : ' ';
      ASSERT_EQ(cell.character, expected) << row << "," << column;
    }
  }
  EXPECT_EQ(screen.cursorRow(), 17);
  EXPECT_EQ(screen.cursorColumn(), 1);
  EXPECT_EQ(screen.currentAttribute(), 0x17);
  EXPECT_EQ(out.written, "");
}

TEST(Banner, EachRowIs76WideWithItsTextFromItsColumn) {
  struct Case {
    int row, column;
  };
  for (Case c : {Case{5, 16}, Case{6, 26}, Case{7, 31}, Case{8, 30}, Case{9, 26}, Case{10, 16},
                 Case{11, 16}, Case{13, 5}}) {
    std::string_view line = bannerLine(c.row);
    ASSERT_EQ(line.size(), 76u) << c.row;
    EXPECT_EQ(line.find_first_not_of(' '), static_cast<std::size_t>(c.column - 1)) << c.row;
    EXPECT_EQ(line.back(), ' ') << c.row;
  }
  // With the eight rows above, these five cover all 13 rows of the banner.
  for (int row : {4, 12, 14, 15, 16}) EXPECT_EQ(bannerLine(row), std::string(76, ' '));
  // The space after the version makes a longer one fail: 1.0 would otherwise match in 1.01.
  EXPECT_NE(bannerLine(5).find("Maker  v" + std::string(kVersion) + " "), std::string_view::npos);
  EXPECT_NE(bannerLine(10).find("Node 1"), std::string_view::npos);
  EXPECT_NE(bannerLine(11).find("Node 2"), std::string_view::npos);
}

TEST(Banner, WithOutputRedirectedTheLinesGoToStandardOutputAndTheScreenStaysCleared) {
  testing::RecordingStream out;
  TextScreen screen(ScreenSettings{.outputRedirected = true}, nullptr, out);
  drawBanner(screen);
  std::string expected;
  for (int row = 4; row <= 16; ++row) expected += std::string(bannerLine(row)) + "\r\n";
  EXPECT_EQ(out.written, expected);
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      ASSERT_EQ(screen.cell(row, column), (Cell{' ', 0x07}));
    }
  }
  EXPECT_EQ(screen.cursorRow(), 16);  // the last locate; printLine moved no screen cursor
}

TEST(Banner, AReportAfterTheBannerShowsOnRow18AndThePromptOnRow20InTheCellsColours) {
  testing::RecordingStream out;
  TextScreen screen(ScreenSettings{}, nullptr, out);
  drawBanner(screen);
  // From row 17 the leading CR LF moves to row 18 and the closing one to 19; the prompt's own then
  // leads to 20, and the last to 21.
  screen.writeConsoleText("\r\nFile not found in module DUSKAVE  at address 1C2A:0047\r\n");
  screen.writeConsoleText("\r\nHit any key to return to system");
  screen.writeConsoleText("\r\n");
  // These cells keep the 0x07 they had, although the banner left 0x17 as the current attribute.
  EXPECT_EQ(screen.cell(17, 1), (Cell{' ', 0x07}));
  EXPECT_EQ(screen.cell(18, 1), (Cell{'F', 0x07}));
  EXPECT_EQ(screen.cell(19, 1), (Cell{' ', 0x07}));
  EXPECT_EQ(screen.cell(20, 1), (Cell{'H', 0x07}));
  EXPECT_EQ(screen.cursorRow(), 21);
  EXPECT_EQ(screen.cursorColumn(), 1);
}

}  // namespace
}  // namespace duskave
