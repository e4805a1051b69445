// A whole run of the program in this process, on a board directory of the given host files
// that is drive C: and the working directory, as the program makes its drives and locator from
// its drive map: standard output and input redirected, no display, no sound, no keys, and
// ticks as fast as the engine takes them, so that the tunes take no time.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "app/run_sequence.h"
#include "fakes/fake_deadline_timer.h"
#include "fakes/fake_display.h"
#include "fakes/fake_keyboard.h"
#include "fakes/fake_output_stream.h"
#include "fakes/fake_signal_watch.h"
#include "fakes/fake_tick_source.h"
#include "fakes/fake_tone_generator.h"
#include "fakes/memory_files.h"
#include "support/board_drives.h"
#include "support/golden_screen.h"

namespace duskave::testing {

// The parts of the run. `ticks`: another tick source than instant ticks (null: instant);
// `watchFailure`: the error the signal watch fails to start with (0: it starts); `setting`:
// whether DUSKAVE_DRIVES makes the board drive C: or is unset. The drives and the locator end
// with the parts, as the program's do: the locator releases its directory handles then.
struct InProcessRun {
  InProcessRun(HostFiles& files, const std::string& board, TickSource* ticks = nullptr,
               ErrorCode watchFailure = kNoError, DriveSetting setting = DriveSetting::kBoardIsC);

  RecordingStream output;
  RecordingStream errors;
  SilentToneGenerator tone;
  std::optional<FakeTickSource> instantTicks;  // made only when no other source is given
  NoKeys keys;
  FakeSignalWatch watch;
  BoardDrives drives;
  RunParts parts;
};

// A run as above at a terminal of 80 x 25 that shows the screen, with standard output and input
// redirected or not as `flags` says: a display that keeps what the screen draws on it, and the
// timer that shows what waits, run by the test whenever it looks, as the timer's thread would
// have run it within a frame.
struct InProcessTerminal {
  InProcessTerminal(HostFiles& files, const std::string& board, RunFlags flags);

  // The run's exit status.
  int runToEnd() { return runDuskave(run.parts).status; }
  // The terminal's screen and cursor as they stand, once what waits is shown; after a run that
  // has ended, with `then` written (the shell's prompt, say) where the run left the cursor.
  GoldenScreen shown(std::string_view then = "");

  RecordingDisplay display;
  ManualTimer flushTimer;
  InProcessRun run;
};

// What a run ended with: its exit status, its standard output and standard error; on a board in
// memory, the host handles left open once its parts are gone.
struct InProcessResult {
  int status = -1;
  std::string output;
  std::string errors;
  std::size_t handlesLeftOpen = 0;
};

// One run on the board with the parts above.
InProcessResult runInProcess(HostFiles& files, const std::string& board,
                             DriveSetting setting = DriveSetting::kBoardIsC);

// A board in memory at /board, for runs in this process.
struct MemoryBoard {
  MemoryFiles files;
  DriveSetting driveSetting = DriveSetting::kBoardIsC;

  // A file of the board, by its path relative to it, with the directories it needs.
  void write(const std::string& relative, const std::string& bytes = "") {
    files.addFile("/board/" + relative, bytes);
  }
  void makeDirectory(const std::string& relative) { files.addDirectory("/board/" + relative); }
  // Every file of the board by its relative path ("DESC/DEMO.EXD"), with its bytes.
  std::map<std::string, std::string> contents() const { return files.filesBelow("/board"); }
  InProcessResult run() {
    InProcessResult result = runInProcess(files, "/board", driveSetting);
    result.handlesLeftOpen = files.openHandles();
    return result;
  }
};

}  // namespace duskave::testing
