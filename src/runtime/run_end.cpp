#include "runtime/run_end.h"

#include <cstdio>

namespace duskave {

namespace {

constexpr std::string_view kModuleName = "DUSKAVE ";

// Closes the channels until none is left open. A channel whose closing fails is already
// released; its error gets a report of its own, charged to the same call site, and the
// closing goes on with the rest.
std::uint8_t closeEverything(std::uint8_t code, CallSite site, EndHooks& hooks) {
  for (;;) {
    try {
      hooks.closeAll();
      return code;
    } catch (const RunTimeError& error) {
      code = error.code();
      hooks.writeReport(reportText(code, site));
    }
  }
}

int endSequence(std::uint8_t code, CallSite site, const RunFlags& flags, EndHooks& hooks) {
  code = closeEverything(code, site, hooks);
  hooks.stopTunes();
  if (code != 0 && !flags.inputRedirected && !flags.outputRedirected) hooks.keyPrompt();
  hooks.restoreScreen();
  return code == 0 ? 0 : 255;
}

}  // namespace

std::string reportText(std::uint8_t code, CallSite site) {
  CallSiteAddress address = callSiteAddress(site);
  char location[10];
  std::snprintf(location, sizeof location, "%04X:%04X", address.segment, address.offset);
  std::string text = "\r\n";
  text += messageText(code);
  text += " in ";
  text += "module ";
  text += kModuleName;
  text += " at address ";
  text += location;
  text += "\r\n";
  return text;
}

void keyPrompt(EndHooks& hooks, Keyboard& keyboard) {
  hooks.writeReport("\r\n");
  hooks.writeReport("Hit any key to return to system");
  keyboard.pause();
  keyboard.discardTypeAhead();
  keyboard.waitForKey();
  hooks.writeReport("\r\n");
}

int reportFatalError(const RunTimeError& error, const RunFlags& flags, EndHooks& hooks) {
  hooks.writeReport(reportText(error.code(), error.callSite()));
  return endSequence(error.code(), error.callSite(), flags, hooks);
}

int endRun(const RunFlags& flags, EndHooks& hooks) {
  setCallSite(CallSite::kRunEnd);
  return endSequence(0, CallSite::kRunEnd, flags, hooks);
}

}  // namespace duskave
