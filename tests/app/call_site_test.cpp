#include "app/call_site.h"

#include <gtest/gtest.h>

namespace duskave {
namespace {

TEST(CallSite, EveryCallSiteHasItsOwnAddressAndDescription) {
  for (int i = 1; i < static_cast<int>(CallSite::kCount); ++i) {
    auto site = static_cast<CallSite>(i);
    EXPECT_FALSE(callSiteDescription(site).empty()) << i;
    if (i > 1) {
      EXPECT_GT(callSiteAddress(site).offset, callSiteAddress(static_cast<CallSite>(i - 1)).offset);
    }
  }
}

}  // namespace
}  // namespace duskave
