/*
 * Checks how character cells with PC attributes become terminal output, and how their codes become
 * glyphs. The renderer remembers the last frame and the rendition in force, so drawFrame emits
 * only differences until invalidate makes it forget them. Some tests compare the escape sequences
 * byte for byte; where two streams differ but should show the same characters, both are played on
 * a blank terminal and the resulting screens compared.
 */
#include "console/screen_renderer.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "console/code_page_437.h"
#include "support/tmux_screen.h"

namespace duskave {
namespace {

TEST(ScreenRenderer, AttributesMapPcColoursOntoTheTerminalsOrder) {
  struct Case {
    std::uint8_t attribute;
    const char* rendition;
  };
  // The low three bits are the foreground, bit 3 makes it bright, bits 4 to 6 are the background
  // and bit 7 blinks. PC order has blue as 1 and red as 4, the terminal the reverse: 0x94 is
  // blinking red on blue, hence 31, 44 and 5.
  for (Case c :
       {Case{0x07, "\x1b[0;37;40m"}, Case{0x17, "\x1b[0;37;44m"}, Case{0x94, "\x1b[0;31;44;5m"},
        Case{0x41, "\x1b[0;34;41m"}, Case{0x0E, "\x1b[0;93;40m"}, Case{0x63, "\x1b[0;36;43m"},
        Case{0xF8, "\x1b[0;90;47;5m"}}) {
    std::string out;
    ScreenRenderer::appendAttribute(c.attribute, out);
    EXPECT_EQ(out, c.rendition) << int{c.attribute};
  }
}

TEST(ScreenRenderer, WritesOnlyTheCellsThatChanged) {
  ScreenRenderer renderer(80, 25, true);
  std::vector<Cell> cells(80 * 25);
  std::string first;
  renderer.drawFrame(cells, first);
  EXPECT_EQ(first.rfind("\x1b[1;1H\x1b[0;37;40m", 0), 0u);

  cells[14 * 80 + 29] = Cell{'A', 0x17};
  cells[14 * 80 + 30] = Cell{'B', 0x17};
  cells[24 * 80 + 79] = Cell{'C', 0x17};
  std::string second;
  renderer.drawFrame(cells, second);
  // Terminal rows and columns count from 1, so index 14 * 80 + 29 becomes 15;30. B needs no cursor
  // move because it follows A, and C needs no rendition because the blue set for A is still in
  // force.
  EXPECT_EQ(second, "\x1b[15;30H\x1b[0;37;44mAB\x1b[25;80HC");

  std::string third;
  renderer.drawFrame(cells, third);
  EXPECT_EQ(third, "");

  renderer.invalidate();  // the terminal was drawn on by someone else: everything again
  std::string fourth;
  renderer.drawFrame(cells, fourth);
  // The same frame as the first, with the blue of A, B and C switched on and off around them.
  EXPECT_EQ(fourth.size(), first.size() + 3 * std::string("\x1b[0;37;44m").size());
}

TEST(ScreenRenderer, WithoutColourTheSameCharactersStandAtTheSamePlacesInThePlainRendition) {
  std::vector<Cell> cells(80 * 25);
  for (std::size_t i = 0; i < cells.size(); ++i) {
    // Multiplying by 7 and keeping the low 8 bits runs through all 256 attributes, so the 2000
    // cells cover each attribute and each character code.
    cells[i] = Cell{static_cast<std::uint8_t>(i % 256), static_cast<std::uint8_t>(i * 7)};
  }
  ScreenRenderer coloured(80, 25, true);
  ScreenRenderer plain(80, 25, true, false);
  std::string colouredFrame;
  std::string plainFrame;
  coloured.drawFrame(cells, colouredFrame);
  plain.drawFrame(cells, plainFrame);
  // One rendition for the whole frame, SGR 0.
  const std::regex rendition("\x1b\\[[0-9;]*m");
  EXPECT_EQ(std::distance(std::sregex_iterator(plainFrame.begin(), plainFrame.end(), rendition),
                          std::sregex_iterator()),
            1);
  EXPECT_NE(plainFrame.find("\x1b[0m"), std::string::npos);
  const auto shownColoured = testing::playOnBlankTerminal(colouredFrame, 80, 25);
  const auto shownPlain = testing::playOnBlankTerminal(plainFrame, 80, 25);
  for (int row = 0; row < 25; ++row) {
    for (int column = 0; column < 80; ++column) {
      const auto& cell = shownPlain[row][column];
      ASSERT_EQ(cell.glyph, shownColoured[row][column].glyph) << row << "," << column;
      // With only SGR 0 in the stream, the playback leaves both colours at -1, meaning none was
      // set.
      ASSERT_EQ(cell.foreground, -1);
      ASSERT_EQ(cell.background, -1);
      ASSERT_FALSE(cell.blink);
    }
  }
}

TEST(ScreenRenderer, WithoutUtf8EveryGlyphIsOnePrintableAsciiCharacter) {
  ScreenRenderer renderer(16, 16, false);
  std::vector<Cell> cells(256);
  for (int code = 0; code < 256; ++code) {
    cells[static_cast<std::size_t>(code)] = Cell{static_cast<std::uint8_t>(code), 0x07};
  }
  std::string out;
  renderer.drawFrame(cells, out);
  std::string text;
  for (std::size_t i = 0; i < out.size(); ++i) {
    // Skips cursor moves, which end in H, and renditions, which end in m. Output with a sequence
    // ending in another letter would make this loop run on into the text.
    if (out[i] == '\x1b') {
      while (out[i] != 'H' && out[i] != 'm') ++i;
      continue;
    }
    text += out[i];
  }
  ASSERT_EQ(text.size(), 256u);
  for (int code = 0; code < 256; ++code) {
    char c = text[static_cast<std::size_t>(code)];
    EXPECT_TRUE(c >= 32 && c < 127) << code;
    EXPECT_EQ(c, codePage437ToAscii(static_cast<std::uint8_t>(code)));
  }
  // Cell n holds code n, so the text can be indexed by character code; 65 is A.
  EXPECT_EQ(text.substr(65, 3), "ABC");
  EXPECT_EQ(text[0xC4], '-');
  EXPECT_EQ(text[0xB3], '|');
}

TEST(CodePage437, GlyphsAreTheirUnicodeCharactersInUtf8) {
  struct Case {
    std::uint8_t code;
    const char* utf8;
  };
  // Codes below 32 are pictures here, not controls: 10 must draw a glyph and not move to the next
  // line.
  for (Case c :
       {Case{0, " "}, Case{1, "\u263A"}, Case{7, "\u2022"}, Case{10, "\u25D9"}, Case{27, "\u2190"},
        Case{'A', "A"}, Case{127, "\u2302"}, Case{0x80, "\u00C7"}, Case{0xB0, "\u2591"},
        Case{0xC9, "\u2554"}, Case{0xE1, "\u00DF"}, Case{0xFE, "\u25A0"}, Case{0xFF, "\u00A0"}}) {
    std::string out;
    appendGlyph(out, c.code, true);
    EXPECT_EQ(out, c.utf8) << int{c.code};
  }
}

}  // namespace
}  // namespace duskave
