// The program's run: banner, opening tune, configuration, conversion, closing tunes, end.
#pragma once

#include "app/diagnostics.h"
#include "console/text_screen.h"
#include "ports/deadline_timer.h"
#include "ports/display.h"
#include "ports/drive_queries.h"
#include "ports/file_locator.h"
#include "ports/host_files.h"
#include "ports/keyboard.h"
#include "ports/output_stream.h"
#include "ports/signal_watch.h"
#include "ports/tick_source.h"
#include "ports/tone_generator.h"
#include "runtime/run_end.h"

namespace duskave {

// What a run is made of: the watch over the signals, the host's files, drives and the locator
// that finds a full path's file, the display, standard output, the sound, the keyboard, the
// timer that keeps the screen and standard output up to date, standard error and where the run
// was started. The program makes them from Linux (main.cpp); tests make them as they need.
struct RunParts {
  RunFlags flags;
  ScreenSettings screen;
  HostFiles& files;
  DriveQueries& drives;
  FileLocator& locator;
  Display* display;  // null: no display
  OutputStream& standardOutput;
  ToneGenerator& tone;
  TickSource& ticks;
  Keyboard& keyboard;
  SignalWatch& watch;
  DeadlineTimer* flushTimer;  // null: shown only before the tunes, at the report and the end
  // Once the run has ended and the screen is given back: the line that tells what went wrong
  // and how to mend it after an error, a warning line for each silent trap of the input after a
  // normal end; nothing after a run ended by a signal. The program writes it out after it has
  // given the terminal back.
  OutputStream& standardError;
  RunOrigin origin;
};

struct RunOutcome {
  int status = 0;        // the exit status: 0, or 255 after an error
  int endingSignal = 0;  // the signal that ended the run from outside, or 0
};

// One whole run on the given parts: the watch started, the phases, then the end sequence.
// Nothing escapes it: a watch that cannot start, or memory or a thread that cannot be had
// while the run is set up, ends it with the report on standard output and 255.
RunOutcome runDuskave(RunParts& parts);

// The end of a run that could not be set up (no memory, thread or handle for it): nothing is
// open or drawn yet, so the report of the error on standard output, and its line on standard
// error, are all. Allocates nothing.
RunOutcome setUpFailed(OutputStream& standardOutput, OutputStream& standardError, ErrorCode code);

}  // namespace duskave
