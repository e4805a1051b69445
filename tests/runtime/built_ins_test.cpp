/*
 * Checks the text functions and the rounding to 16 bits at the edges of what they accept. Results
 * are compared directly, while calls that must fail go through errorOf, which gives their error
 * code. Positions count from 1, and a joined text may hold at most 32767 bytes.
 */
#include "runtime/built_ins.h"

#include <gtest/gtest.h>

#include <limits>

#include "support/run_time_errors.h"

namespace duskave {
namespace {

using testing::errorOf;

TEST(BuiltIns, MidViewAtItsEdges) {
  EXPECT_EQ(midView("DEMO", 1, 0), "");
  EXPECT_EQ(midView("DEMO", 1, 1), "D");
  EXPECT_EQ(midView("DEMO", 1, 9), "DEMO");
  EXPECT_EQ(midView("", 1, 1), "");
  EXPECT_EQ(midView("DEMO.ZIP more", 1, 9), "DEMO.ZIP ");
  EXPECT_EQ(midView("DEMO.ZIP", 1, 9), "DEMO.ZIP");
  // A start one past the last byte is no error: nothing is left there, so the view is empty.
  EXPECT_EQ(midView("DEMO", 5, 3), "");
  EXPECT_EQ(midView("DEMO", 2, 0), "");
  EXPECT_EQ(midView("DEMO", 3, 80), "MO");
  EXPECT_EQ(errorOf([] { midView("x", 0, 1); }), kIllegalFunctionCall);
  EXPECT_EQ(errorOf([] { midView("x", 1, -1); }), kIllegalFunctionCall);
  // The count is tested before the start: both bad gives the same kIllegalFunctionCall, and a
  // start of 0 with a count of 0 still fails.
  EXPECT_EQ(errorOf([] { midView("x", 0, 0); }), kIllegalFunctionCall);
}

TEST(BuiltIns, FindFirstAndJoinText) {
  EXPECT_EQ(findFirst("DEMO.ZIP", "."), 5);
  EXPECT_EQ(findFirst("NOTES", "."), 0);
  EXPECT_EQ(findFirst("", "."), 0);
  EXPECT_EQ(findFirst(".A.", "."), 1);
  EXPECT_EQ(joinText("C:\\DESC\\", "DEMO."), "C:\\DESC\\DEMO.");
  std::string half(16384, 'a');
  // 16384 + 16383 = 32767 bytes just fit; the next join, of 32768, is refused.
  EXPECT_EQ(joinText(half, std::string(16383, 'b')).size(), 32767u);
  EXPECT_EQ(errorOf([&] { joinText(half, half); }), kIllegalFunctionCall);
}

TEST(BuiltIns, JoinsIntoAKeptTextGiveWhatTheCopiesGive) {
  std::string kept(100, '?');  // longer than what is joined into it
  joinTextInto(kept, "C:\\DESC\\", "DEMO.");
  EXPECT_EQ(kept, "C:\\DESC\\DEMO.");
  appendText(kept, "Exd");
  EXPECT_EQ(kept, "C:\\DESC\\DEMO.Exd");
  // The view starts past the end and is empty, so both parts are empty and the old content of kept
  // has to go.
  joinTextInto(kept, "", midView("DEMO", 9, 1));
  EXPECT_EQ(kept, "");
  std::string half(16384, 'a');
  EXPECT_EQ(errorOf([&] { joinTextInto(kept, half, half); }), kIllegalFunctionCall);
  EXPECT_EQ(errorOf([&] { appendText(half, half); }), kIllegalFunctionCall);
  EXPECT_EQ(half, std::string(16384, 'a'));  // a refused join changes nothing
}

TEST(BuiltIns, RoundToInt16TakesTiesToEvenAndRejectsWhatDoesNotFit) {
  struct Case {
    float value;
    int expected;
  };
  // The lower limit takes a tie: -32768.5 lies between -32769 and -32768, and the even one fits.
  for (Case c : {Case{2.5f, 2},
                 {3.5f, 4},
                 {-2.5f, -2},
                 {0.5f, 0},
                 {0.4f, 0},
                 {14.5f, 14},
                 {14.0f, 14},
                 {-32768.5f, -32768},
                 {32767.4f, 32767},
                 {1.6f, 2}}) {
    EXPECT_EQ(roundToInt16(c.value), c.expected) << c.value;
  }
  // 32767.5 is a tie whose even neighbour is 32768, one past the range, while 32767.4 above still
  // rounds down to 32767.
  for (float bad :
       {32767.5f, -32769.0f, std::numeric_limits<float>::infinity(),
        -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
    EXPECT_EQ(errorOf([&] { roundToInt16(bad); }), kOverflow) << bad;
  }
  EXPECT_EQ(toNumber(-32768), -32768.0f);
}

}  // namespace
}  // namespace duskave
