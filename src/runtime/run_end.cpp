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
  auto add = [&line](std::string_view part) {
    const std::size_t n = std::min(part.size(), sizeof line.bytes - line.length);
    std::memcpy(line.bytes + line.length, part.data(), n);
    line.length += n;
  };
  const CallSiteAddress address = callSiteAddress(site);
  constexpr char kHex[] = "0123456789ABCDEF";
  char location[9];
  for (int i = 0; i < 4; ++i) {
    location[i] = kHex[(address.segment >> (12 - 4 * i)) & 0xF];
    location[5 + i] = kHex[(address.offset >> (12 - 4 * i)) & 0xF];
  }
  location[4] = ':';
  add("\r\n");
  add(messageText(code));
  add(" in ");
  add("module ");
  add(kModuleName);
  add(" at address ");
  add({location, sizeof location});
  add("\r\n");
  return line;
}

void keyPrompt(EndHooks& hooks, Keyboard& keyboard) {
  hooks.writeReport("\r\n");
  hooks.writeReport("Hit any key to return to system");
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
