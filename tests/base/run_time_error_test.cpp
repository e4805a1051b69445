#include "base/run_time_error.h"

#include <gtest/gtest.h>

namespace duskave {
namespace {

TEST(MessageText, GivesTheTableTextAndUnprintableOtherwise) {
  EXPECT_EQ(messageText(53), "File not found");
  EXPECT_EQ(messageText(75), "Path/File access error");
  EXPECT_EQ(messageText(80), "Feature removed");
  EXPECT_EQ(messageText(0), "Unprintable error");
  EXPECT_EQ(messageText(1), "Unprintable error");
  EXPECT_EQ(messageText(255), "Unprintable error");
}

TEST(CallSite, EveryCallSiteHasItsOwnAddressAndDescription) {
  for (int i = 1; i < static_cast<int>(CallSite::kCount); ++i) {
    auto site = static_cast<CallSite>(i);
    EXPECT_FALSE(callSiteDescription(site).empty()) << i;
    if (i > 1) {
      EXPECT_GT(callSiteAddress(site).offset, callSiteAddress(static_cast<CallSite>(i - 1)).offset);
    }
  }
}

TEST(RunTimeError, TakesTheCallSiteInProgress) {
  setCallSite(CallSite::kConfigOpen);
  RunTimeError error(kFileNotFound);
  setCallSite(CallSite::kNone);
  EXPECT_EQ(error.code(), kFileNotFound);
  EXPECT_EQ(error.callSite(), CallSite::kConfigOpen);
}

}  // namespace
}  // namespace duskave
