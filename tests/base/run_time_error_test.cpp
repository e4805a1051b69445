/*
 * Checks the text given for run-time error codes, the call site a RunTimeError records, the
 * translation of library exceptions by mapLibraryErrors, and the address computed from a call site
 * id. The call site set by setCallSite outlives the test that sets it, so each test that does so
 * puts CallSite{} back before its checks.
 */
#include "base/run_time_error.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <system_error>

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
  // Clearing the site before the checks shows that the error took its own copy when it was built.
  setCallSite(CallSite{});
  EXPECT_EQ(error.code(), kFileNotFound);
  EXPECT_EQ(error.callSite(), site);
}

TEST(RunTimeError, TheLibrarysMemoryAndThreadFailuresAreOutOfMemoryAtTheCallInProgress) {
  const auto site = static_cast<CallSite>(38);
  setCallSite(site);
  auto mapped = [](auto fail) {
    try {
      mapLibraryErrors(fail);
    } catch (const RunTimeError& error) {
      return error;
    }
    // Reached only when fail throws nothing; kNoError then fails the code checks below.
    return RunTimeError(kNoError, CallSite{});
  };
  const RunTimeError memory = mapped([] { throw std::bad_alloc(); });
  const RunTimeError thread = mapped([] {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  });
  // Built with CallSite{} while 38 is set, so a second mapping would show as a changed code or
  // site.
  const RunTimeError own = mapped([] { throw RunTimeError(kDiskFull, CallSite{}); });
  setCallSite(CallSite{});
  EXPECT_EQ(memory.code(), kOutOfMemory);
  EXPECT_EQ(memory.callSite(), site);
  EXPECT_EQ(thread.code(), kOutOfMemory);
  EXPECT_EQ(thread.callSite(), site);
  EXPECT_EQ(own.code(), kDiskFull);
  EXPECT_EQ(own.callSite(), CallSite{});
  // Anything else passes as it is, and so does a result.
  EXPECT_THROW(mapLibraryErrors([] { throw std::out_of_range("x"); }), std::out_of_range);
  EXPECT_EQ(mapLibraryErrors([] { return 42; }), 42);
}

TEST(CallSiteAddress, TheIdsLieAFixedDistanceApartInTheCodeSegmentAndNoneIsZero) {
  EXPECT_EQ(callSiteAddress(CallSite{}).segment, 0);
  EXPECT_EQ(callSiteAddress(CallSite{}).offset, 0);
  for (int id : {1, 2, 38, 255}) {
    const CallSiteAddress address = callSiteAddress(static_cast<CallSite>(id));
    EXPECT_EQ(address.segment, 0x1C2A) << id;
    // Id 1 lies at 0x0047 and each further id 9 bytes on: 38 gives 0x0047 + 333 = 0x0194.
    EXPECT_EQ(address.offset, 0x0047 + 9 * (id - 1)) << id;
  }
}

}  // namespace
}  // namespace duskave
