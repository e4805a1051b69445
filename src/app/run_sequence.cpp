#include "app/run_sequence.h"

#include <cstdlib>
#include <memory>
#include <new>
#include <system_error>

#include "app/banner.h"
#include "app/call_site.h"
#include "app/listing_conversion.h"
#include "app/program_tunes.h"
#include "app/run_config.h"
#include "base/termination.h"
#include "console/text_screen.h"
#include "console/tune_player.h"
#include "host/alsa_tone_generator.h"
#include "host/deadline_thread.h"
#include "host/drive_map.h"
#include "host/fd_output_stream.h"
#include "host/host_file_locator.h"
#include "host/mapped_drives.h"
#include "host/posix_files.h"
#include "host/run_signals.h"
#include "host/terminal.h"
#include "host/terminal_keyboard.h"
#include "host/tick_thread.h"
#include "runtime/file_channels.h"
#include "runtime/run_end.h"

namespace duskave {

namespace {

// The phases of the run, once each and in this order. Nothing here catches an error.
void runSteps(TextScreen& screen, TunePlayer& tunes, FileChannels& channels) {
  drawBanner(screen);
  // The banner shows while the opening tune plays and the configuration is read; what the run
  // drew and printed is shown before every tune.
  screen.flush();
  setCallSite(CallSite::kRunPlayOpening);
  tunes.play(openingTune);
  pollTermination();
  setCallSite(CallSite::kRunReadConfig);
  RunConfig config = readRunConfig(channels);
  setCallSite(CallSite::kRunConvert);
  convertListing(config, channels, screen);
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
  void writeReport(std::string_view bytes) override { screen_.writeConsoleText(bytes); }
  void closeAll() override { channels_.closeAll(); }
  void stopTunes() override { tunes_.stopTunes(); }
  void keyPrompt() override { duskave::keyPrompt(*this, keyboard_); }
  // Standard output written out, the screen and the terminal given back.
  void restoreScreen() override { screen_.restoreScreen(); }

 private:
  TextScreen& screen_;
  FileChannels& channels_;
  TunePlayer& tunes_;
  Keyboard& keyboard_;
};

// Keys typed during the run neither show on the screen nor end it: the terminal reads them
// without echo and without signal keys until the end gives its settings back.
void quietenKeyboard(Terminal& terminal) {
  terminal.changeSettings([](termios& settings) {
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
    settings.c_iflag &= ~static_cast<tcflag_t>(IXON);
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
  });
}

// The report of a run that could not be set up: nothing is open or drawn yet, so the report
// on standard output is all. Allocates nothing.
RunOutcome setUpFailed(OutputStream& standardOutput, std::uint8_t code) {
  standardOutput.write(reportLine(code, currentCallSite()).text());
  standardOutput.flush();
  return RunOutcome{255, 0};
}

// The run on its parts. The outermost guard: every failure of a step ends the run with its
// report and the end sequence, which runs outside every handler and allocates nothing.
RunOutcome runOn(RunParts& parts) {
  MappedDrives drives(parts.drives, parts.files);
  HostFileLocator locator(parts.files, parts.drives);
  FileChannels channels(parts.files, drives, locator);
  // A run ended from outside does not wait for the tune that is playing.
  TunePlayer tunes(parts.tone, parts.ticks);
  TerminationWake wakeTunes([&tunes] { tunes.interrupt(); });
  TextScreen screen(
      parts.screen, parts.display, parts.standardOutput, [&tunes] { tunes.waitUntilStopped(); },
      parts.flushTimer);
  RunEndHooks hooks(screen, channels, tunes, parts.keyboard);

  std::uint8_t code = 0;
  CallSite site = CallSite::kNone;
  int signal = 0;
  try {
    runSteps(screen, tunes, channels);
  } catch (const RunTimeError& error) {
    code = error.code();
    site = error.callSite();
  } catch (const std::bad_alloc&) {
    // Memory ran out outside the channels and the texts, which raise 7 and 14 themselves (the
    // screen, the host's lookups of a path): 7 "Out of memory" at the call in progress, with
    // the same end as any error, so that every line written so far reaches its file.
    code = kOutOfMemory;
    site = currentCallSite();
  } catch (const std::system_error&) {
    // A thread that could not be had (the tick thread, under a thread or memory limit): the
    // tunes could not keep their time, so that too is 7 at the call in progress.
    code = kOutOfMemory;
    site = currentCallSite();
  } catch (const TerminationRequest& request) {
    signal = request.signal;
  }

  noteRunEnding();
  RunOutcome outcome;
  try {
    if (signal != 0) {
      // Ended from outside: every channel written out and closed and the screen given back,
      // as at a normal end; the process then ends by the same signal.
      outcome.status = endRun(CallSite::kRunEnd, RunFlags{true, true}, hooks);
      outcome.endingSignal = signal;
    } else if (code != 0) {
      outcome.status = reportFatalError(RunTimeError(code, site), parts.flags, hooks);
    } else {
      outcome.status = endRun(CallSite::kRunEnd, parts.flags, hooks);
    }
  } catch (...) {
    // The end takes no memory and raises nothing of its own; should the host still break it,
    // the screen and the terminal are given back all the same.
    outcome.status = 255;
    try {
      hooks.restoreScreen();
    } catch (...) {
    }
  }
  // A signal that came while the run was ending (at the key prompt, which it cuts short, or
  // while the channels were closed) ends the process by that signal all the same; of several,
  // the last one.
  if (int last = pendingTermination()) outcome.endingSignal = last;
  return outcome;
}

// Memory kept back from the start: the first allocation that fails gives it up before it
// raises std::bad_alloc, so that raising it (and every error after it) finds memory even when
// the C++ library could not set aside its own reserve for exceptions.
constexpr std::size_t kMemoryReserve = 256 * 1024;
void* gMemoryReserve = nullptr;

void giveUpMemoryReserve() {
  std::free(gMemoryReserve);
  gMemoryReserve = nullptr;
  std::set_new_handler(nullptr);
  throw std::bad_alloc();
}

}  // namespace

RunOutcome runDuskave(RunParts& parts) {
  setCallSite(CallSite::kNone);
  if (std::uint8_t code = parts.watch.start()) return setUpFailed(parts.standardOutput, code);
  try {
    return runOn(parts);
  } catch (const std::bad_alloc&) {
    // No memory to set the run up: nothing is open or playing yet, so the report is all.
    return setUpFailed(parts.standardOutput, kOutOfMemory);
  } catch (const std::system_error&) {
    return setUpFailed(parts.standardOutput, kOutOfMemory);
  }
}

int runProgram() {
  // The start of the run. The signals come first: every thread started later keeps the
  // handled signals blocked, so that only the watcher takes them; and the watch (its handles
  // and its thread) is made before anything else, so that a process that cannot have them
  // ends with the report before the terminal or any file is touched.
  limitThreadStacks();
  RunSignals signals;
  FdOutputStream standardOutput(1);
  gMemoryReserve = std::malloc(kMemoryReserve);
  if (gMemoryReserve == nullptr) return setUpFailed(standardOutput, kOutOfMemory).status;
  std::set_new_handler(giveUpMemoryReserve);
  if (std::uint8_t code = signals.start()) return setUpFailed(standardOutput, code).status;

  RunOutcome outcome;
  // Made before the terminal, so that it ends after it: the terminal's redraw requests set it.
  std::unique_ptr<DeadlineThread> flushTimer;
  std::unique_ptr<Terminal> terminal;
  std::unique_ptr<ToneGenerator> tone;
  std::unique_ptr<TickSource> ticks;
  try {
    installCrashRestore();
    flushTimer = std::make_unique<DeadlineThread>();
    TerminalEnvironment environment = readTerminalEnvironment();
    RunFlags flags{!environment.standardOutputIsTerminal, !isTerminal(0)};
    terminal = Terminal::open(environment.standardOutputIsTerminal);
    if (terminal) {
      quietenKeyboard(*terminal);
      terminal->setRedrawTimer(flushTimer.get());
    }
    // A terminal that cannot place the cursor shows no screen; its keyboard is taken all the
    // same. Without a display the screen keeps the size of the screen it stands for.
    Display* display = environment.placesCursor ? terminal.get() : nullptr;
    TerminalSize size = display != nullptr ? terminal->size() : screenSizeFor(0, 0);

    auto files = std::make_unique<PosixFiles>();
    tone = makeHostToneGenerator();
    ticks = makeHostTickSource();
    TerminalKeyboard keyboard(0, terminationWakeHandle());
    RunParts parts{
        flags,
        {flags.outputRedirected, size.width, size.height, environment.utf8, environment.colour},
        *files,
        readDriveMap(),
        display,
        standardOutput,
        *tone,
        *ticks,
        keyboard,
        signals,
        flushTimer.get()};
    outcome = runDuskave(parts);
  } catch (const std::bad_alloc&) {
    outcome = setUpFailed(standardOutput, kOutOfMemory);
  } catch (const std::system_error&) {
    outcome = setUpFailed(standardOutput, kOutOfMemory);
  }

  standardOutput.flush();
  if (terminal) terminal->undoModes();
  signals.stop();
  // A signal still pending came after every one the watcher took, so it is the last one and
  // names the end, even when the run already ends by an earlier one.
  int ending = RunSignals::pendingEndingSignal();
  if (ending == 0) ending = outcome.endingSignal;
  if (ending != 0) RunSignals::endBySignal(ending);
  return outcome.status;
}

}  // namespace duskave
