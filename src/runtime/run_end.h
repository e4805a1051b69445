// The two ends of a run: the fatal error report and the normal end, and the end sequence that
// both share: close every channel, silence the tunes, the key prompt after an error when a
// user is at the terminal, give the screen and the terminal back, and the exit status.
#pragma once

#include <string_view>

#include "base/fixed_line.h"
#include "base/run_time_error.h"
#include "ports/keyboard.h"

namespace duskave {

// What the end sequence asks of the rest of the program.
class EndHooks {
 public:
  virtual ~EndHooks() = default;
  // Writes the report's bytes to standard output, after everything printed before them.
  virtual void writeReport(std::string_view bytes) = 0;
  // Closes every channel, writing out waiting output; may raise (the channel is gone then).
  virtual void closeAll() = 0;
  virtual void stopTunes() = 0;
  // "Hit any key to return to system" and the wait for one key.
  virtual void keyPrompt() = 0;
  // The screen and the terminal settings as the run found them.
  virtual void restoreScreen() = 0;
};

// Whether standard output and standard input are the terminal, fixed at the start of the run.
struct RunFlags {
  bool outputRedirected = false;
  bool inputRedirected = false;
};

// The same line in a store of its own: the report path builds it without allocating, and
// cannot fail.
using ReportLine = FixedLine<128>;
ReportLine reportLine(ErrorCode code, CallSite site) noexcept;

// How a run ended: its exit status and its first error, the one that standard error tells of.
struct EndResult {
  int status = 0;  // 0, or 255 after an error
  ErrorCode firstError = kNoError;
  CallSite firstSite{};
};

// Writes the report of the error, runs the end sequence and gives the exit status (255), the
// error being the run's first.
EndResult reportFatalError(const RunTimeError& error, const RunFlags& flags, EndHooks& hooks);

// The key prompt: CR LF, "Hit any key to return to system", a short pause, the keys typed
// before it thrown away, one key, CR LF, written as the report is.
void keyPrompt(EndHooks& hooks, Keyboard& keyboard);

// The normal end: the end sequence with no error, as the call `site` (the run's last step); 0,
// or 255 when closing a channel fails, that channel's error then being the run's first.
EndResult endRun(CallSite site, const RunFlags& flags, EndHooks& hooks);

}  // namespace duskave
