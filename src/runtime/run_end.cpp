#include "runtime/run_end.h"

#include <algorithm>
#include <cstring>

namespace duskave {

namespace {

constexpr std::string_view kModuleName = "DUSKAVE ";

// Closes the channels until none is left open. A channel whose closing fails is already
// released; its error gets a report of its own, charged to the same call site, and the
// closing goes on with the rest. Gives the first such error, or kNoError.
ErrorCode closeEverything(CallSite site, EndHooks& hooks) {
  ErrorCode first = kNoError;
  for (;;) {
    try {
      hooks.closeAll();
      return first;
    } catch (const RunTimeError& error) {
      hooks.writeReport(reportLine(error.code(), site).text());
      if (first == kNoError) first = error.code();
    }
  }
}

// The end sequence after the run's first error `code` at `site`, or after none (kNoError).
EndResult endSequence(ErrorCode code, CallSite site, const RunFlags& flags, EndHooks& hooks) {
  const ErrorCode closing = closeEverything(site, hooks);
  if (code == kNoError) code = closing;
  hooks.stopTunes();
  if (code != kNoError && !flags.inputRedirected && !flags.outputRedirected) hooks.keyPrompt();
  hooks.restoreScreen();
  if (code == kNoError) return EndResult{};
  return EndResult{255, code, site};
}

}  // namespace

ReportLine reportLine(ErrorCode code, CallSite site) noexcept {
  ReportLine line;
  line.add("\r\n");
  line.add(messageText(code));
  line.add(" in ");
  line.add("module ");
  line.add(kModuleName);
  line.add(" at address ");
  line.add(callSiteAddressText(site).text());
  line.add("\r\n");
  return line;
}

void keyPrompt(EndHooks& hooks, Keyboard& keyboard) {
  hooks.writeReport("\r\n");
  hooks.writeReport("Hit any key to return to system");
  // The pause comes before the discard, so a key struck during it does not answer the prompt.
  keyboard.pause();
  keyboard.discardTypeAhead();
  keyboard.waitForKey();
  hooks.writeReport("\r\n");
}

EndResult reportFatalError(const RunTimeError& error, const RunFlags& flags, EndHooks& hooks) {
  hooks.writeReport(reportLine(error.code(), error.callSite()).text());
  return endSequence(error.code(), error.callSite(), flags, hooks);
}

EndResult endRun(CallSite site, const RunFlags& flags, EndHooks& hooks) {
  setCallSite(site);
  return endSequence(kNoError, site, flags, hooks);
}

}  // namespace duskave
