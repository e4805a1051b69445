/*
 * Pins down the message table, the call site that an error carries, and the mapping from call site
 * ids to segment and offset. The call site in progress is shared state, set before an error is
 * raised and read when the error is constructed.
 */
#include "base/run_time_error.h"

#include <gtest/gtest.h>

namespace duskave {
namespace {

TEST(MessageText, GivesTheTableTextAndUnprintableOtherwise) {
  EXPECT_EQ(messageText(ErrorCode{53}), "File not found");
  EXPECT_EQ(messageText(ErrorCode{75}), "Path/File access error");
  EXPECT_EQ(messageText(ErrorCode{80}), "Feature removed");
  EXPECT_EQ(messageText(kNoError), "Unprintable error");
  EXPECT_EQ(messageText(ErrorCode{1}), "Unprintable error");
  EXPECT_EQ(messageText(ErrorCode{255}), "Unprintable error");
}

TEST(RunTimeError, TakesTheCallSiteInProgress) {
  const auto site = static_cast<CallSite>(38);
  setCallSite(site);
  RunTimeError error(kFileNotFound);
  // Resetting the shared site before the checks proves that the error kept its own copy.
  setCallSite(CallSite{});
  EXPECT_EQ(error.code(), kFileNotFound);
  EXPECT_EQ(error.callSite(), site);
}

TEST(CallSiteAddress, TheIdsLieAFixedDistanceApartInTheCodeSegmentAndNoneIsZero) {
  EXPECT_EQ(callSiteAddress(CallSite{}).segment, 0);
  EXPECT_EQ(callSiteAddress(CallSite{}).offset, 0);
  for (int id : {1, 2, 38, 255}) {
    const CallSiteAddress address = callSiteAddress(static_cast<CallSite>(id));
    EXPECT_EQ(address.segment, 0x1C2A) << id;
    // Id 1 lies at 0x0047, id 2 at 0x0050 and id 38 at 0x0194.
    EXPECT_EQ(address.offset, 0x0047 + 9 * (id - 1)) << id;
  }
}

}  // namespace
}  // namespace duskave
