#include "base/byte_runs.h"

#include <gtest/gtest.h>

#include <string>

namespace duskave {
namespace {

// Every length up to a few blocks, with the first byte below 0x20 at every place or nowhere;
// the bytes at or above 0x80 count as ordinary.
TEST(ByteRuns, TheRunEndsAtTheFirstByteBelowSpaceWhereverItLies) {
  for (std::size_t length = 0; length <= 100; ++length) {
    std::string text(length, '\0');
    for (std::size_t i = 0; i < length; ++i)
      text[i] = static_cast<char>(i % 2 ? 0xE9 : 'a' + i % 26);
    EXPECT_EQ(runAtOrAboveSpace(text.data(), length), length) << length;
    for (std::size_t at = 0; at < length; ++at) {
      std::string marked = text;
      marked[at] = 0x1F;
      if (at + 1 < length) marked[at + 1] = '\n';  // a later one does not count
      EXPECT_EQ(runAtOrAboveSpace(marked.data(), length), at) << length << " " << at;
    }
  }
}

// The same texts, with a byte just below 0x20 or the lowest one at every place, and 0x20 itself.
TEST(ByteRuns, AllAtOrAboveSpaceSaysWhetherTheRunIsTheWholeText) {
  for (std::size_t length = 0; length <= 100; ++length) {
    std::string text(length, '\0');
    for (std::size_t i = 0; i < length; ++i)
      text[i] = static_cast<char>(i % 2 ? 0xFF : 'a' + i % 26);
    EXPECT_TRUE(allAtOrAboveSpace(text.data(), length)) << length;
    for (std::size_t at = 0; at < length; ++at) {
      for (const char mark : {'\x1F', '\0', ' '}) {
        std::string marked = text;
        marked[at] = mark;
        EXPECT_EQ(allAtOrAboveSpace(marked.data(), length), mark == ' ')
            << length << " " << at << " " << int{mark};
      }
    }
  }
}

TEST(ByteRuns, RunUntilStopPassesBytesBelowSpaceThatAreNoStops) {
  const std::string text = "tab\there\x01, then a line end\r\nafter";
  auto isLineEnd = [](char c) { return c == '\r' || c == '\n'; };
  EXPECT_EQ(runUntilStop(text.data(), text.size(), isLineEnd), text.find('\r'));
  EXPECT_EQ(runUntilStop(text.data(), 3, isLineEnd), 3U);
  EXPECT_EQ(runUntilStop(text.data(), 0, isLineEnd), 0U);
}

}  // namespace
}  // namespace duskave
