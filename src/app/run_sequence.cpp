#include "app/run_sequence.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <string>

#include "app/banner.h"
#include "app/call_site.h"
#include "app/diagnostics.h"
#include "app/listing_conversion.h"
#include "app/program_tunes.h"
#include "app/run_config.h"
#include "base/termination.h"
#include "console/text_screen.h"
#include "console/tune_player.h"
#include "runtime/file_channels.h"
#include "runtime/run_end.h"
#include "runtime/run_notes.h"

namespace duskave {

namespace {

// The phases of the run, once each and in this order. Nothing here catches an error.
void runSteps(TextScreen& screen, TunePlayer& tunes, FileChannels& channels, RunNotes& notes) {
  drawBanner(screen);
  // The banner shows while the opening tune plays and the configuration is read; what the run
  // drew and printed is shown before every tune.
  screen.flush();
  setCallSite(CallSite::kRunPlayOpening);
  tunes.play(openingTune);
  pollTermination();
  setCallSite(CallSite::kRunReadConfig);
  RunConfig config = readRunConfig(channels, notes);
  setCallSite(CallSite::kRunConvert);
  convertListing(config, channels, screen, notes);
  screen.flush();
  setCallSite(CallSite::kRunPlayClosingA);
  tunes.play(closingTuneA);
  pollTermination();
  setCallSite(CallSite::kRunPlayClosingB);
  tunes.play(closingTuneB);
  pollTermination();
}

// The end of the run as the program's components carry it out.
class RunEndHooks : public EndHooks {
 public:
  RunEndHooks(TextScreen& screen, FileChannels& channels, TunePlayer& tunes, Keyboard& keyboard)
      : screen_(screen), channels_(channels), tunes_(tunes), keyboard_(keyboard) {}

  // The report goes through the screen: at the terminal it keeps the colours of the cells it
  // lands in; redirected, it follows everything printed before it, and only the cursor moves.
  // Its lines are kept, the key prompt's not.
  void writeReport(std::string_view bytes) override {
    screen_.writeConsoleText(bytes);
    if (!prompted_ && reportCount_ < reports_.size()) {
      ReportLine& kept = reports_[reportCount_++];
      kept.length = std::min(bytes.size(), sizeof kept.bytes);
      std::memcpy(kept.bytes, bytes.data(), kept.length);
    }
  }
  void closeAll() override { channels_.closeAll(); }
  void stopTunes() override { tunes_.stopTunes(); }
  void keyPrompt() override {
    prompted_ = true;
    duskave::keyPrompt(*this, keyboard_);
  }
  // Standard output written out, the screen and the terminal given back; then each report
  // line that a window too small for it has scrolled away, as a plain line.
  void restoreScreen() override {
    screen_.restoreScreen();
    for (std::size_t i = 0; i < reportCount_; ++i) screen_.repeatIfScrolledAway(reports_[i].text());
  }

 private:
  TextScreen& screen_;
  FileChannels& channels_;
  TunePlayer& tunes_;
  Keyboard& keyboard_;
  // The first report and one for each channel whose closing failed after it.
  std::array<ReportLine, 4> reports_;
  std::size_t reportCount_ = 0;
  bool prompted_ = false;
};

// Where the run stood at its first error, noted before the end closes the channels: the
// description file open then, and the LFs that the input open on channel 1 held so far.
void noteErrorPlace(RunNotes& notes, const FileChannels& channels) {
  notes.openDescriptionPath.set(channels.fullPath(2));
  if (const LineItemReader::Counts* counts = channels.readCounts(1)) {
    notes.inputLineFeeds = counts->lineFeeds;
  }
}

// The lines for standard error, once the run has ended: the first error's, or the warnings.
// Without memory for them, an error still gets the line's first part, which needs none.
void writeDiagnostics(RunParts& parts, const RunNotes& notes, ErrorCode code, CallSite site) {
  const DiagnosticSources sources{notes, parts.locator, parts.origin, parts.screen.width,
                                  parts.screen.height};
  try {
    const std::string lines =
        code != kNoError ? errorDiagnostic(code, site, sources) : trapWarnings(sources);
    if (!lines.empty()) parts.standardError.write(lines);
  } catch (const std::exception&) {
    if (code != kNoError) parts.standardError.write(plainDiagnostic(code, site).text());
  }
}

// How the run's steps ended: all of them done (kNoError, no signal), at their first error, or
// by a signal from outside.
struct StepsOutcome {
  ErrorCode code = kNoError;
  CallSite site = CallSite::kNone;
  int signal = 0;
};

// The steps under the run's outermost guard, which every failure of a step ends at. Memory that
// runs out outside the channels and the texts (which raise kOutOfMemory and kOutOfStringSpace
// themselves), in the screen or the host's lookups of a path, and a thread that could not be
// had (the tick thread, under a thread or memory limit, so that the tunes could not keep their
// time), are kOutOfMemory at the call in progress, with the same end as any error, so that
// every line written so far reaches its file.
StepsOutcome runGuarded(TextScreen& screen, TunePlayer& tunes, FileChannels& channels,
                        RunNotes& notes) {
  StepsOutcome outcome;
  try {
    mapLibraryErrors([&] { runSteps(screen, tunes, channels, notes); });
  } catch (const RunTimeError& error) {
    outcome.code = error.code();
    outcome.site = error.callSite();
  } catch (const TerminationRequest& request) {
    outcome.signal = request.signal;
  }
  return outcome;
}

// The end sequence after the steps, which runs outside every handler and allocates nothing.
// Ended from outside: every channel written out and closed and the screen given back, as at a
// normal end; the process then ends by the same signal.
EndResult endAfter(const StepsOutcome& steps, const RunFlags& flags, RunEndHooks& hooks) {
  try {
    if (steps.signal != 0) return endRun(CallSite::kRunEnd, RunFlags{true, true}, hooks);
    if (steps.code != kNoError) {
      return reportFatalError(RunTimeError(steps.code, steps.site), flags, hooks);
    }
    return endRun(CallSite::kRunEnd, flags, hooks);
  } catch (...) {
    // The end takes no memory and raises nothing of its own; should the host still break it,
    // the screen and the terminal are given back all the same.
    try {
      hooks.restoreScreen();
    } catch (...) {
    }
    return EndResult{255, steps.code, steps.site};
  }
}

// The run on its parts: the steps, the end, and what standard error says of them.
RunOutcome runOn(RunParts& parts) {
  RunNotes notes;
  notes.start = parts.files.fileTime();
  // A run ended from outside does not wait for the tune that is playing.
  TunePlayer tunes(parts.tone, parts.ticks);
  TerminationWake wakeTunes([&tunes] { tunes.interrupt(); });
  TextScreen screen(
      parts.screen, parts.display, parts.standardOutput, [&tunes] { tunes.waitUntilStopped(); },
      parts.flushTimer);
  // The screen devices write through the screen, like every other text.
  FileChannels channels(parts.files, parts.drives, parts.locator, &screen, &notes);
  RunEndHooks hooks(screen, channels, tunes, parts.keyboard);

  const StepsOutcome steps = runGuarded(screen, tunes, channels, notes);
  noteRunEnding();
  if (steps.code != kNoError) noteErrorPlace(notes, channels);
  const EndResult end = endAfter(steps, parts.flags, hooks);
  RunOutcome outcome{end.status, steps.signal};
  // A signal that came while the run was ending (at the key prompt, which it cuts short, or
  // while the channels were closed) ends the process by that signal all the same; of several,
  // the last one.
  if (int last = pendingTermination()) outcome.endingSignal = last;
  // A run ended by a signal says nothing more.
  if (outcome.endingSignal == 0) writeDiagnostics(parts, notes, end.firstError, end.firstSite);
  return outcome;
}

}  // namespace

RunOutcome setUpFailed(OutputStream& standardOutput, OutputStream& standardError, ErrorCode code) {
  standardOutput.write(reportLine(code, currentCallSite()).text());
  standardOutput.flush();
  standardError.write(setUpDiagnostic(code, currentCallSite()).text());
  return RunOutcome{255, 0};
}

RunOutcome runDuskave(RunParts& parts) {
  setCallSite(CallSite::kNone);
  if (const ErrorCode code = parts.watch.start(); code != kNoError) {
    return setUpFailed(parts.standardOutput, parts.standardError, code);
  }
  try {
    return mapLibraryErrors([&] { return runOn(parts); });
  } catch (const RunTimeError& error) {
    // No memory to set the run up: nothing is open or playing yet, so the report is all.
    return setUpFailed(parts.standardOutput, parts.standardError, error.code());
  }
}

}  // namespace duskave
