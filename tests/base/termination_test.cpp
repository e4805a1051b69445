#include "base/termination.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>

namespace duskave {
namespace {

// A request stays pending for the rest of the process, so each case runs in a child of its
// own and tells by its exit code what it saw: 0 when all was as it should be.
void requestsCallTheWakeInForce() {
  int calls = 0;
  {
    TerminationWake outer([&] { calls += 1; });
    {
      TerminationWake inner([&] { calls += 10; });
      if (calls != 0) std::_Exit(1);  // nothing pending yet: no call at the start
      requestTermination(SIGUSR1);    // the last one made is called
      if (calls != 10) std::_Exit(2);
    }
    requestTermination(SIGTERM);  // the one before is called again
    if (calls != 11) std::_Exit(3);
  }
  requestTermination(SIGHUP);  // none in force: only recorded
  if (calls != 11 || pendingTermination() != SIGHUP) std::_Exit(4);
  // One made after a request is called at once: a request that came before a wait's wake
  // existed still cuts that wait short.
  TerminationWake late([&] { calls += 100; });
  std::_Exit(calls == 111 ? 0 : 5);
}

TEST(TerminationWake, EveryRequestCallsTheWakeInForceAndAPendingOneCallsANewWakeAtOnce) {
  EXPECT_EXIT(requestsCallTheWakeInForce(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace duskave
