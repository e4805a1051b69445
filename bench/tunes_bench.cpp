// Timing of the tunes: the tick clock's rate over a few seconds, the return points of the
// three plays of the run against their tick counts, the wake-ups and processor time of the
// tick thread and of the waits, and whole runs of the built program with their wake-ups
// (voluntary context switches) and processor time, also with ALSA's file output. Prints
// figures and ratios; run by hand:
//   build/default/bench/tunes_bench
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/program_tunes.h"
#include "console/device_tone_generator.h"
#include "console/music_notation.h"
#include "console/tune_player.h"
#include "host/alsa_sound_device.h"
#include "host/sound_thread.h"
#include "host/tick_thread.h"
#include "support/temp_directory.h"
#include "support/watched_sound_device.h"

extern char** environ;

namespace {

using namespace duskave;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double ticksToSeconds(double ticks) { return ticks * kTimerCountsPerTick / kTimerClock; }

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double threadProcessorSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double secondsOf(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

double processorSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return secondsOf(usage.ru_utime) + secondsOf(usage.ru_stime);
}

// The wake-ups (voluntary context switches) and processor time of one thread, read from /proc.
struct ThreadFigures {
  long long wakeUps = 0;
  double processorSeconds = 0;
};

// The threads of a process that bear a name of the program's own ("duskave-ticks",
// "duskave-sound"), by name.
std::map<std::string, ThreadFigures> namedThreads(const std::string& process) {
  std::map<std::string, ThreadFigures> threads;
  std::error_code error;
  for (const auto& task : fs::directory_iterator("/proc/" + process + "/task", error)) {
    std::string name;
    std::getline(std::ifstream(task.path() / "comm"), name);
    if (name.rfind("duskave-", 0) != 0) continue;
    ThreadFigures figures;
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
        figures.wakeUps = std::atoll(line.c_str() + line.find(':') + 1);
      }
    }
    long long runNanoseconds = 0;
    std::ifstream(task.path() / "schedstat") >> runNanoseconds;
    figures.processorSeconds = static_cast<double>(runNanoseconds) / 1e9;
    threads[name] = figures;
  }
  return threads;
}

void reportThreads(const std::map<std::string, ThreadFigures>& threads, const char* indent) {
  if (threads.empty()) std::printf("%s(no thread of the program's own found)\n", indent);
  for (const auto& [name, figures] : threads) {
    std::printf("%s%-14s %6lld wake-ups, %7.2f ms processor time\n", indent, name.c_str(),
                figures.wakeUps, figures.processorSeconds * 1000);
  }
}

void report(const char* what, double measured, double expected) {
  std::printf("  %-44s %9.4f s  expected %9.4f s  ratio %.5f  (%+.1f ms)\n", what, measured,
              expected, measured / expected, (measured - expected) * 1000);
}

void benchTickClock() {
  std::printf("Tick clock (TickThread, %u / %u Hz, the step at every tick):\n", kTimerClock,
              kTimerCountsPerTick);
  TickThread ticks;
  std::atomic<std::uint64_t> count{0};
  std::atomic<double> worstLate{0};
  std::atomic<double> lastLate{0};
  Clock::time_point start;
  ticks.setTickStep([&](const TicksPassed&) -> std::uint32_t {
    const std::uint64_t n = ++count;
    const double late = secondsSince(start) - ticksToSeconds(static_cast<double>(n));
    if (late > worstLate) worstLate = late;
    lastLate = late;
    return 1;  // the step at every tick
  });
  start = Clock::now();
  ticks.startTicks();
  std::this_thread::sleep_for(std::chrono::seconds(5));
  const std::uint64_t n = count;
  const double elapsed = secondsSince(start);
  ticks.stopTicks();
  const double due = ticksToSeconds(static_cast<double>(n)) + lastLate;
  std::printf("  %llu ticks, the last %.4f s after the start: expected at %.4f s, ratio %.6f\n",
              static_cast<unsigned long long>(n), due, ticksToSeconds(static_cast<double>(n)),
              due / ticksToSeconds(static_cast<double>(n)));
  std::printf("  the last tick ran %.3f ms after its deadline, the latest %.3f ms (of %.4f s)\n",
              lastLate * 1000, worstLate * 1000, elapsed);
}

void benchPlays() {
  auto device = std::make_shared<testing::WatchedSoundDevice>(std::make_shared<AlsaSoundDevice>());
  SoundThread worker;
  DeviceToneGenerator tone(device, worker);
  std::printf("The run's three plays (sound device: %s):\n",
              device->waitForOpen() ? "ALSA default" : "none, silent");
  TickThread ticks;
  TunePlayer player(tone, ticks);
  const double cpuBefore = processorSeconds();
  const double mainBefore = threadProcessorSeconds();
  rusage mainUsage{};
  getrusage(RUSAGE_THREAD, &mainUsage);
  const long mainWakeUpsBefore = mainUsage.ru_nvcsw;
  const auto start = Clock::now();
  player.play(openingTune);
  const double opening = secondsSince(start);
  player.play(closingTuneA);
  const double closingA = secondsSince(start);
  player.play(closingTuneB);
  const double closingB = secondsSince(start);
  player.stopTunes();
  const double cpu = processorSeconds() - cpuBefore;
  const double mainCpu = threadProcessorSeconds() - mainBefore;
  getrusage(RUSAGE_THREAD, &mainUsage);
  const long mainWakeUps = mainUsage.ru_nvcsw - mainWakeUpsBefore;
  const auto threads = namedThreads("self");
  // The first entry starts at the first tick; each play returns at the last tick of the
  // second-to-last note's sounding part, 308 ticks before its tune ends.
  report("play(openingTune) returns", opening, ticksToSeconds(1687));
  report("play(closingTuneA) returns", closingA, ticksToSeconds(1995 + 1687));
  report("play(closingTuneB) returns", closingB, ticksToSeconds(1995 + 1995 + 1754));
  std::printf("  processor time of the process meanwhile: %.3f s, %.2f %% of the wall time\n", cpu,
              100 * cpu / closingB);
  std::printf(
      "  of it the playing thread's waits: %.4f s, %.3f %% of the wall time, %ld wake-ups\n",
      mainCpu, 100 * mainCpu / closingB, mainWakeUps);
  std::printf("  the threads of the tunes, from their start (%.0f ticks in all):\n",
              1995.0 + 1995 + 1754);
  reportThreads(threads, "    ");
}

// What one run of the built program took: wall time, exit status, and the wake-ups
// (voluntary context switches) and processor time of the whole process and of its named
// threads (these sampled every 20 ms while it runs, so the last moments may be missing).
struct ProgramRun {
  double seconds = 0;
  int status = -1;
  long wakeUps = 0;
  double userSeconds = 0;
  double systemSeconds = 0;
  std::map<std::string, ThreadFigures> threads;
};

// Runs the built program in dir, standard input from /dev/null and standard output and error
// to files, with drive C: at dir and the variables of env added.
ProgramRun runProgram(const fs::path& dir, const std::vector<std::string>& extraEnv = {}) {
  const std::string out = (dir / "stdout.txt").string();
  const std::string err = (dir / "stderr.txt").string();
  std::vector<std::string> env{"DUSKAVE_DRIVES=C=" + dir.string()};
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  char program[] = DUSKAVE_BINARY;
  char* argv[] = {program, nullptr};
  const fs::path here = fs::current_path();
  fs::current_path(dir);
  ProgramRun run;
  const auto start = Clock::now();
  pid_t child = 0;
  if (posix_spawn(&child, program, &actions, nullptr, argv, envp.data()) == 0) {
    // Woken at the end of the child at once, so that the wall time is not the sampling's.
    const int ended = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
    int raw = 0;
    rusage usage{};
    while (wait4(child, &raw, WNOHANG, &usage) == 0) {
      for (const auto& [name, figures] : namedThreads(std::to_string(child))) {
        run.threads[name] = figures;
      }
      if (ended >= 0) {
        pollfd end{ended, POLLIN, 0};
        poll(&end, 1, 20);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    if (ended >= 0) close(ended);
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.wakeUps = usage.ru_nvcsw;
    run.userSeconds = secondsOf(usage.ru_utime);
    run.systemSeconds = secondsOf(usage.ru_stime);
  }
  run.seconds = secondsSince(start);
  fs::current_path(here);
  posix_spawn_file_actions_destroy(&actions);
  return run;
}

void reportRun(const char* what, const ProgramRun& run, double expected) {
  report(what, run.seconds, expected);
  std::printf(
      "    exit status %d; the process: %ld wake-ups, %.1f ms processor time (user %.1f, "
      "system %.1f)\n",
      run.status, run.wakeUps, (run.userSeconds + run.systemSeconds) * 1000, run.userSeconds * 1000,
      run.systemSeconds * 1000);
  reportThreads(run.threads, "    ");
}

void benchProgram() {
  std::printf("The built program (%s), standard output to a file:\n", DUSKAVE_BINARY);
  const duskave::TempDirectory temp;
  const fs::path& dir = temp.path();
  const fs::path scratch = dir / "scratch";
  fs::create_directory(scratch);
  const ProgramRun missing = runProgram(scratch);
  reportRun("run without DUSKAVE.CFG", missing, ticksToSeconds(1687));

  std::ofstream(scratch / "DUSKAVE.CFG", std::ios::binary)
      << "The Bench Board\r\n\r\nBENCH.LST\r\n14\r\n";
  std::ofstream listing(scratch / "BENCH.LST", std::ios::binary);
  for (int i = 1; i <= 20; ++i) {
    listing << "FILE" << i << ".ZIP    A file for the benchmark, number " << i << "\r\n"
            << "             and a second line of its description\r\n";
  }
  listing.close();
  const ProgramRun complete = runProgram(scratch);
  reportRun("complete run, 20 listed files", complete, ticksToSeconds(5744));
  if (missing.seconds < 0.5 && complete.seconds < 0.5) {
    std::printf("    (the program ends at once: its run does not play the tunes yet)\n");
  }

  // The example board, as an operator first runs it: without a sound device (or where the
  // default device cannot be opened), and with ALSA's file device as the tests record it.
  const fs::path board = dir / "board";
  fs::copy(fs::path(DUSKAVE_SOURCE_DIR) / "examples" / "board", board, fs::copy_options::recursive);
  const ProgramRun example = runProgram(board);
  reportRun("examples/board, the default sound device", example, ticksToSeconds(5744));
  std::printf("    target: at most 300 wake-ups (%.2f of it) and 30 ms processor time (%.2f)\n",
              static_cast<double>(example.wakeUps) / 300.0,
              (example.userSeconds + example.systemSeconds) * 1000 / 30);
  fs::remove_all(board);
  fs::copy(fs::path(DUSKAVE_SOURCE_DIR) / "examples" / "board", board, fs::copy_options::recursive);
  const fs::path config = dir / "asound.conf";
  std::ofstream(config) << "pcm.!default {\n  type file\n  slave.pcm { type null }\n  file \""
                        << (dir / "sound.raw").string() << "\"\n  format \"raw\"\n}\n";
  const ProgramRun recorded = runProgram(board, {"ALSA_CONFIG_PATH=" + config.string()});
  reportRun("examples/board, ALSA's file output", recorded, ticksToSeconds(5744));
  std::error_code error;
  std::printf("    %.2f s of sound written\n",
              static_cast<double>(fs::file_size(dir / "sound.raw", error)) / 2 / 48000);
}

}  // namespace

int main() {
  benchTickClock();
  benchPlays();
  benchProgram();
  return 0;
}
