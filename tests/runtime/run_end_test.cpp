/*
 * Checks the two ways a run ends, endRun for a normal end and reportFatalError after a run-time
 * error, with hooks that write down each step instead of acting on it. Where the recorded steps
 * are compared, the whole list is, so a step that is missing, extra or out of order fails the
 * test. Expected reports come from reportText, whose own wording the first test pins to literal
 * text.
 */
#include "runtime/run_end.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/call_site.h"
#include "support/run_time_errors.h"

namespace duskave {

using testing::reportText;
namespace {

// Records the end sequence's steps; closeAll fails as often as asked.
struct RecordingHooks : EndHooks {
  std::vector<std::string> steps;
  std::vector<ErrorCode> closeFailures;
  void writeReport(std::string_view bytes) override {
    steps.push_back("report:" + std::string(bytes));
  }
  // The step is recorded before the throw, so a close that fails still shows. Each call uses up
  // one queued code, erased before the throw: with two codes queued, two calls fail and the third
  // succeeds.
  void closeAll() override {
    steps.push_back("closeAll");
    if (!closeFailures.empty()) {
      const ErrorCode code = closeFailures.front();
      closeFailures.erase(closeFailures.begin());
      // The error names no call site; the tests expect the report to carry the site of the run's
      // end or of its first error instead.
      throw RunTimeError(code, CallSite::kNone);
    }
  }
  void stopTunes() override { steps.push_back("stopTunes"); }
  void keyPrompt() override { steps.push_back("keyPrompt"); }
  void restoreScreen() override { steps.push_back("restoreScreen"); }
};

TEST(RunEnd, ReportLineHasTheFixedPiecesAndTheCallSiteAddress) {
  EXPECT_EQ(reportText(ErrorCode{53}, CallSite::kRunClear),
            "\r\nFile not found in module DUSKAVE  at address 1C2A:0047\r\n");
  // Code 200 has no message of its own and gets the general wording, with the address unchanged.
  EXPECT_EQ(reportText(ErrorCode{200}, CallSite::kRunClear),
            "\r\nUnprintable error in module DUSKAVE  at address 1C2A:0047\r\n");
}

TEST(RunEnd, ErrorEndReportsFirstThenClosesAndPromptsOnlyAtTheTerminal) {
  RunTimeError error(kFileNotFound, CallSite::kConfigOpen);
  std::string report = reportText(kFileNotFound, CallSite::kConfigOpen);
  RecordingHooks atTerminal;
  EXPECT_EQ(reportFatalError(error, {}, atTerminal).status, 255);
  EXPECT_EQ(atTerminal.steps, (std::vector<std::string>{"report:" + report, "closeAll", "stopTunes",
                                                        "keyPrompt", "restoreScreen"}));
  // Either flag alone is enough to drop the key prompt; the other steps and the status stay.
  for (RunFlags flags : {RunFlags{true, false}, RunFlags{false, true}}) {
    RecordingHooks redirected;
    EXPECT_EQ(reportFatalError(error, flags, redirected).status, 255);
    EXPECT_EQ(redirected.steps, (std::vector<std::string>{"report:" + report, "closeAll",
                                                          "stopTunes", "restoreScreen"}));
  }
}

TEST(RunEnd, NormalEndIsQuietUnlessClosingFails) {
  RecordingHooks quiet;
  const EndResult clean = endRun(CallSite::kRunEnd, {}, quiet);
  EXPECT_EQ(clean.status, 0);
  EXPECT_EQ(clean.firstError, kNoError);
  EXPECT_EQ(quiet.steps, (std::vector<std::string>{"closeAll", "stopTunes", "restoreScreen"}));

  RecordingHooks diskFull;
  // The first close throws, its error is reported, and the second close, with no failure left
  // queued, lets the sequence go on. The status turns from 0 to 255.
  diskFull.closeFailures = {kDiskFull};
  EXPECT_EQ(endRun(CallSite::kRunEnd, {}, diskFull).status, 255);
  EXPECT_EQ(diskFull.steps, (std::vector<std::string>{
                                "closeAll", "report:" + reportText(kDiskFull, CallSite::kRunEnd),
                                "closeAll", "stopTunes", "keyPrompt", "restoreScreen"}));
}

TEST(RunEnd, TheFirstOfTheClosesThatFailIsTheRunsFirstError) {
  RecordingHooks hooks;
  // Both the first close and the one repeated after it fail; the end must still be reached, with
  // the first code kept.
  hooks.closeFailures = {kDiskFull, kDeviceIoError};
  const EndResult end = endRun(CallSite::kRunEnd, {true, true}, hooks);
  EXPECT_EQ(end.status, 255);
  EXPECT_EQ(end.firstError, kDiskFull);
  EXPECT_EQ(end.firstSite, CallSite::kRunEnd);
}

TEST(RunEnd, FailureWhileClosingAfterAnErrorAddsASecondReportAtTheSameCallSite) {
  RecordingHooks hooks;
  hooks.closeFailures = {kDiskFull};
  RunTimeError error(kBadFileNameOrNumber, CallSite::kConvContDescCheck);
  const EndResult end = reportFatalError(error, {true, true}, hooks);
  EXPECT_EQ(end.status, 255);
  // The error reported first stays the run's first.
  EXPECT_EQ(end.firstError, kBadFileNameOrNumber);
  EXPECT_EQ(end.firstSite, CallSite::kConvContDescCheck);
  EXPECT_EQ(hooks.steps,
            (std::vector<std::string>{
                "report:" + reportText(kBadFileNameOrNumber, CallSite::kConvContDescCheck),
                "closeAll", "report:" + reportText(kDiskFull, CallSite::kConvContDescCheck),
                "closeAll", "stopTunes", "restoreScreen"}));
}

TEST(RunEnd, TheReportLineIsBuiltInItsOwnStoreAsTheReportText) {
  // 200 is included so that the general wording is compared as well.
  for (int code : {53, 7, 75, 200}) {
    const auto number = static_cast<ErrorCode>(code);
    const ReportLine line = reportLine(number, CallSite::kConvReadLine);
    EXPECT_EQ(line.text(), reportText(number, CallSite::kConvReadLine));
  }
}

}  // namespace
}  // namespace duskave
