// Timing of the tunes: the tick clock's rate over a few seconds, the return points of the
// three plays of the run against their tick counts, the processor time the waits use, and the
// whole run of the built program. Prints figures and ratios; run by hand:
//   build/default/bench/tunes_bench
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "console/music_notation.h"
#include "console/program_tunes.h"
#include "console/tune_player.h"
#include "host/alsa_tone_generator.h"
#include "host/tick_thread.h"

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
  return t.tv_sec + t.tv_nsec / 1e9;
}

double processorSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void report(const char* what, double measured, double expected) {
  std::printf("  %-44s %9.4f s  expected %9.4f s  ratio %.5f  (%+.1f ms)\n", what, measured,
              expected, measured / expected, (measured - expected) * 1000);
}

void benchTickClock() {
  std::printf("Tick clock (TickThread, %u / %u Hz):\n", kTimerClock, kTimerCountsPerTick);
  TickThread ticks;
  std::atomic<std::uint64_t> count{0};
  std::atomic<double> worstLate{0};
  std::atomic<double> lastLate{0};
  Clock::time_point start;
  ticks.setTickStep([&] {
    const std::uint64_t n = ++count;
    const double late = secondsSince(start) - ticksToSeconds(static_cast<double>(n));
    if (late > worstLate) worstLate = late;
    lastLate = late;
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
  auto tone = makeHostToneGenerator();
  const auto* alsa = dynamic_cast<AlsaToneGenerator*>(tone.get());
  std::printf("The run's three plays (sound device: %s):\n",
              alsa != nullptr && alsa->hasDevice() ? "ALSA default" : "none, silent");
  TickThread ticks;
  TunePlayer player(*tone, ticks);
  const double cpuBefore = processorSeconds();
  const double mainBefore = threadProcessorSeconds();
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
  // The first entry starts at the first tick; each play returns at the last tick of the
  // second-to-last note's sounding part, 308 ticks before its tune ends.
  report("play(openingTune) returns", opening, ticksToSeconds(1687));
  report("play(closingTuneA) returns", closingA, ticksToSeconds(1995 + 1687));
  report("play(closingTuneB) returns", closingB, ticksToSeconds(1995 + 1995 + 1754));
  std::printf("  processor time of the process meanwhile: %.3f s, %.2f %% of the wall time\n", cpu,
              100 * cpu / closingB);
  std::printf("  of it the playing thread's waits: %.4f s, %.3f %% of the wall time\n", mainCpu,
              100 * mainCpu / closingB);
}

// Runs the built program in dir with standard output and error to files; the wall time.
double runProgram(const fs::path& dir, int& status) {
  const std::string out = (dir / "stdout.txt").string();
  const std::string err = (dir / "stderr.txt").string();
  std::vector<std::string> env{"DUSKAVE_DRIVES=C=" + dir.string()};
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
  const auto start = Clock::now();
  pid_t child = 0;
  status = -1;
  if (posix_spawn(&child, program, &actions, nullptr, argv, envp.data()) == 0) {
    int raw = 0;
    waitpid(child, &raw, 0);
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }
  const double elapsed = secondsSince(start);
  fs::current_path(here);
  posix_spawn_file_actions_destroy(&actions);
  return elapsed;
}

void benchProgram() {
  std::printf("The built program (%s), standard output to a file:\n", DUSKAVE_BINARY);
  char pattern[] = "/tmp/duskave-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return;
  const fs::path dir = pattern;
  int status = 0;
  const double missing = runProgram(dir, status);
  report("run without DUSKAVE.CFG", missing, ticksToSeconds(1687));
  std::printf("    exit status %d\n", status);

  std::ofstream(dir / "DUSKAVE.CFG", std::ios::binary)
      << "The Bench Board\r\n\r\nBENCH.LST\r\n14\r\n";
  std::ofstream listing(dir / "BENCH.LST", std::ios::binary);
  for (int i = 1; i <= 20; ++i) {
    listing << "FILE" << i << ".ZIP    A file for the benchmark, number " << i << "\r\n"
            << "             and a second line of its description\r\n";
  }
  listing.close();
  const double complete = runProgram(dir, status);
  report("complete run, 20 listed files", complete, ticksToSeconds(5744));
  std::printf("    exit status %d\n", status);
  if (missing < 0.5 && complete < 0.5) {
    std::printf("    (the program ends at once: its run does not play the tunes yet)\n");
  }
  fs::remove_all(dir);
}

}  // namespace

int main() {
  benchTickClock();
  benchPlays();
  benchProgram();
  return 0;
}
