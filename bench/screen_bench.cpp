// How long 100,000 progress-line updates take (the four printLine calls at row 15 that the
// conversion makes for each description file): in the model alone, and with the terminal drawn
// to /dev/null and to a pipe, gathered into frames by the deadline thread and, for comparison,
// drawn after every call.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "app/banner.h"
#include "console/text_screen.h"
#include "fakes/fake_output_stream.h"
#include "host/deadline_thread.h"
#include "host/terminal.h"

namespace {

using duskave::TextScreen;
using Clock = std::chrono::steady_clock;

constexpr int kUpdates = 100000;

// How the frames are drawn: by the deadline thread, at most about 60 a second, or after every
// call.
enum class Frames { kGathered, kEveryCall };

double progressLines(duskave::Display* display, Frames frames = Frames::kGathered) {
  duskave::testing::NullStream out;
  duskave::DeadlineThread timer;
  TextScreen screen(duskave::ScreenSettings{}, display, out, {}, &timer);
  duskave::drawBanner(screen);
  const std::string spaces32(32, ' ');
  const std::string spaces47(47, ' ');
  const std::string spaces31(31, ' ');
  auto start = Clock::now();
  for (int i = 0; i < kUpdates; ++i) {
    std::string path = "C:\\BBS\\DESC\\F" + std::to_string(i) + ".EXD";
    screen.locate(15, 1);
    screen.printLine(spaces32);
    if (frames == Frames::kEveryCall) screen.flush();
    screen.locate(15, 30);
    screen.printLine(spaces47);
    if (frames == Frames::kEveryCall) screen.flush();
    screen.locate(15, 30);
    screen.printLine(spaces31);
    if (frames == Frames::kEveryCall) screen.flush();
    screen.locate(15, 30);
    screen.printLine(path);
    if (frames == Frames::kEveryCall) screen.flush();
  }
  screen.flush();
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  screen.restoreScreen();
  return seconds;
}

// The best of three runs, so that a busy machine disturbs the figures less.
template <typename Run>
double bestOfThree(Run run) {
  double best = run();
  for (int i = 0; i < 2; ++i) best = std::min(best, run());
  return best;
}

void report(const char* what, double seconds, double modelAlone) {
  std::printf("%-44s %8.1f ms  %6.2f x the model alone\n", what, seconds * 1000,
              seconds / modelAlone);
}

}  // namespace

int main() {
  progressLines(nullptr);  // warms the caches and the allocator
  double model = bestOfThree([] { return progressLines(nullptr); });
  std::printf("%d progress-line updates\n", kUpdates);
  std::printf("%-44s %8.1f ms\n", "model alone", model * 1000);

  int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  {
    duskave::Terminal terminal(devNull, true);
    report("drawn to /dev/null, 60 frames a second",
           bestOfThree([&] { return progressLines(&terminal); }), model);
  }
  int devNullAgain = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  {
    duskave::Terminal terminal(devNullAgain, true);
    report("drawn to /dev/null after every call", progressLines(&terminal, Frames::kEveryCall),
           model);
  }

  int ends[2];
  if (::pipe(ends) != 0) return 1;
  std::size_t drained = 0;
  std::thread reader([&] {
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(ends[0], buffer, sizeof buffer)) > 0) drained += static_cast<std::size_t>(n);
  });
  {
    duskave::Terminal terminal(ends[1], true);
    report("drawn to a pipe, 60 frames a second",
           bestOfThree([&] { return progressLines(&terminal); }), model);
  }
  reader.join();
  ::close(ends[0]);
  std::printf("bytes through the pipe: %zu\n", drained);
  return 0;
}
