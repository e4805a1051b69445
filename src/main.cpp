// DUSKAVE: turns a file listing into one extended-description file per listed file. Here the
// program meets Linux: the host's parts are made, in the order the start of a run needs, and
// handed to the run.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <utility>

#include "app/command_line.h"
#include "app/run_sequence.h"
#include "base/run_time_error.h"
#include "base/termination.h"
#include "console/device_tone_generator.h"
#include "host/alsa_sound_device.h"
#include "host/deadline_thread.h"
#include "host/drive_map.h"
#include "host/fd_output_stream.h"
#include "host/host_file_locator.h"
#include "host/mapped_drives.h"
#include "host/posix_files.h"
#include "host/run_signals.h"
#include "host/sound_thread.h"
#include "host/terminal.h"
#include "host/terminal_keyboard.h"
#include "host/tick_thread.h"

namespace duskave {
namespace {

// Memory kept back from the start: the first allocation that fails gives it up before it
// raises std::bad_alloc, so that raising it (and every error after it) finds memory even when
// the C++ library could not set aside its own reserve for exceptions.
constexpr std::size_t kMemoryReserve = std::size_t{256} * 1024;
void* gMemoryReserve = nullptr;

void giveUpMemoryReserve() {
  std::free(gMemoryReserve);
  gMemoryReserve = nullptr;
  std::set_new_handler(nullptr);
  throw std::bad_alloc();
}

// Each of standard input, output and error that the process was started without is opened on
// the null device, as careful daemons and shells do, before the program makes a handle of its
// own: a closed number would be the next handle's, and standard output would then write into
// the signal watch (and wait for it for ever), or into a description file.
void openClosedStandardStreams() {
  for (int stream = STDIN_FILENO; stream <= STDERR_FILENO; ++stream) {
    if (::fcntl(stream, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number: the stream's own, since the ones below it are open by now.
    const int opened = ::open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != stream) {
      ::dup2(opened, stream);
      ::close(opened);
    }
  }
}

// Keeps the memory reserve back for the first allocation that fails; kOutOfMemory when even
// that cannot be had.
ErrorCode keepMemoryReserve() {
  gMemoryReserve = std::malloc(kMemoryReserve);
  if (gMemoryReserve == nullptr) return kOutOfMemory;
  std::set_new_handler(giveUpMemoryReserve);
  return kNoError;
}

// The host's parts that outlive the run, in the order they are made. Once the run is over the
// terminal's modes and the sound are ended in their places; the rest ends with the parts, the
// last made first.
struct LastingParts {
  // Made before the terminal, so that it ends after it: the terminal's redraw requests set it.
  std::unique_ptr<DeadlineThread> flushTimer;
  std::unique_ptr<Terminal> terminal;
  std::unique_ptr<SoundThread> soundThread;  // ends after the generator that runs on it
  std::unique_ptr<ToneGenerator> tone;
  std::unique_ptr<TickSource> ticks;
};

// The terminal, when standard output is one, with its keyboard quietened and its redraw
// requests going to the flush timer; the display the run draws on, or null. A terminal that
// cannot place the cursor shows no screen; its keyboard is taken all the same.
Display* openTerminal(LastingParts& lasting, const TerminalEnvironment& environment) {
  lasting.terminal = Terminal::open(environment.standardOutputIsTerminal);
  if (!lasting.terminal) return nullptr;
  lasting.terminal->quietenKeyboard();
  lasting.terminal->setRedrawTimer(lasting.flushTimer.get());
  return environment.placesCursor ? lasting.terminal.get() : nullptr;
}

// The sound: the thread the generator's step runs on, the generator on the ALSA device, and
// the tick clock of the tunes.
void makeSound(LastingParts& lasting) {
  lasting.soundThread = std::make_unique<SoundThread>();
  lasting.tone = std::make_unique<DeviceToneGenerator>(std::make_shared<AlsaSoundDevice>(),
                                                       *lasting.soundThread);
  lasting.ticks = makeHostTickSource();
}

// Makes the host's parts, in the order the start of a run needs, and runs the program on them.
// Raises what the host's parts raise while they are made.
RunOutcome runOnHost(LastingParts& lasting, RunSignals& signals, OutputStream& standardOutput,
                     OutputStream& standardError) {
  installCrashRestore();
  lasting.flushTimer = std::make_unique<DeadlineThread>();
  const TerminalEnvironment environment = readTerminalEnvironment();
  const RunFlags flags{!environment.standardOutputIsTerminal, !isTerminal(0)};
  Display* display = openTerminal(lasting, environment);
  // Without a display the screen keeps the size of the screen it stands for.
  const TerminalSize size = display != nullptr ? lasting.terminal->size() : screenSizeFor(0, 0);

  auto files = std::make_unique<PosixFiles>();
  DriveMap driveMap = readDriveMap();
  RunOrigin origin{driveMap.workingDirectory, driveMap.setting};
  HostFileLocator locator(*files, driveMap);
  MappedDrives drives(std::move(driveMap), *files);
  makeSound(lasting);
  TerminalKeyboard keyboard(0, terminationWakeHandle());
  RunParts parts{
      flags,
      {flags.outputRedirected, size.width, size.height, environment.utf8, environment.colour},
      *files,
      drives,
      locator,
      display,
      standardOutput,
      *lasting.tone,
      *lasting.ticks,
      keyboard,
      signals,
      lasting.flushTimer.get(),
      standardError,
      std::move(origin)};
  return runDuskave(parts);
}

// The sound ends while the watcher still runs, so that a signal while it ends still ends the
// process; a sound device that does not let go is left behind (SoundThread::end).
void endSound(LastingParts& lasting) {
  lasting.ticks.reset();
  lasting.tone.reset();
  lasting.soundThread.reset();
}

// Once the watcher has stopped: a signal still pending came after every one the watcher took,
// so it is the last one and names the end, even when the run already ends by an earlier one.
// Otherwise the last one the watcher took names it: during the run, or while the sound ended.
// Returns only when no signal ends the process.
void endByLastSignal() {
  int ending = RunSignals::pendingEndingSignal();
  if (ending == 0) ending = pendingTermination();
  if (ending != 0) RunSignals::endBySignal(ending);
}

// Runs the program once on the Linux host; returns its exit status.
int runProgram() {
  openClosedStandardStreams();
  // The start of the run. The signals come first: every thread started later keeps the
  // handled signals blocked, so that only the watcher takes them; and the watch (its handles
  // and its thread) is made before anything else, so that a process that cannot have them
  // ends with the report before the terminal or any file is touched.
  limitThreadStacks();
  RunSignals signals;
  FdOutputStream standardOutput(1);
  // What the run says on standard error waits here until the terminal is given back.
  FdOutputStream standardError(2);
  ErrorCode setUp = keepMemoryReserve();
  if (setUp == kNoError) setUp = signals.start();
  if (setUp != kNoError) return setUpFailed(standardOutput, standardError, setUp).status;

  LastingParts lasting;
  RunOutcome outcome;
  try {
    outcome = mapLibraryErrors(
        [&] { return runOnHost(lasting, signals, standardOutput, standardError); });
  } catch (const RunTimeError& error) {
    outcome = setUpFailed(standardOutput, standardError, error.code());
  }

  standardOutput.flush();
  if (lasting.terminal) lasting.terminal->undoModes();
  endSound(lasting);
  signals.stop();
  endByLastSignal();
  // Below everything the run left on the terminal, now that it is given back.
  standardError.flush();
  return outcome.status;
}

}  // namespace
}  // namespace duskave

int main(int argc, char** argv) {
  // --help, -h or --version alone is answered on standard output, and nothing else is done.
  if (const std::optional<std::string_view> answer = duskave::commandLineAnswer(argc, argv)) {
    duskave::FdOutputStream standardOutput(1);
    standardOutput.write(*answer);
    return 0;
  }
  return duskave::runProgram();
}
