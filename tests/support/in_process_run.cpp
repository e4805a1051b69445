/*
 * Runs the program inside the test process by filling its RunParts with fakes and calling
 * runDuskave on them. InProcessRun sets up a redirected run without a display; InProcessTerminal
 * builds on it and then swaps in a recording display and a timer fired by hand. What was written
 * is read back from the fakes afterwards.
 */
#include "support/in_process_run.h"

#include <chrono>
#include <utility>

namespace duskave::testing {

namespace {

// The reference may point into `instant`, so the optional must outlive its user and not be filled
// again.
TickSource& chosenTicks(TickSource* given, std::optional<FakeTickSource>& instant) {
  if (given != nullptr) return *given;
  return instant.emplace(std::chrono::microseconds(0));
}

}  // namespace

InProcessRun::InProcessRun(HostFiles& files, const std::string& board, TickSource* ticks,
                           ErrorCode watchFailure, DriveSetting setting)
    : watch(watchFailure),
      drives(files, board, setting),
      parts{RunFlags{true, true},
            ScreenSettings{true, 80, 25, false},
            files,
            drives.drives,
            drives.locator,
            nullptr,
            output,
            tone,
            chosenTicks(ticks, instantTicks),
            keys,
            watch,
            nullptr,
            errors,
            RunOrigin{drives.map.workingDirectory, drives.map.setting}} {}

InProcessTerminal::InProcessTerminal(HostFiles& files, const std::string& board, RunFlags flags)
    : run(files, board) {
  run.parts.flags = flags;
  run.parts.screen = ScreenSettings{flags.outputRedirected, 80, 25, true, true};
  run.parts.display = &display;
  run.parts.flushTimer = &flushTimer;
}

GoldenScreen InProcessTerminal::shown(std::string_view then) {
  // Fires first, so that output still waiting is in `sent` before everything sent is replayed from
  // a blank screen.
  if (flushTimer.due) flushTimer.fire();
  GoldenScreen shown;
  shown.screen = playOnBlankTerminal(display.sent + std::string(then), 80, 25, &shown.cursor);
  return shown;
}

InProcessResult runInProcess(HostFiles& files, const std::string& board, DriveSetting setting) {
  InProcessResult result;
  InProcessRun run(files, board, nullptr, kNoError, setting);
  result.status = runDuskave(run.parts).status;
  // Moved out because `run` ends with this function.
  result.output = std::move(run.output.written);
  result.errors = std::move(run.errors.written);
  return result;
}

}  // namespace duskave::testing
