// The run in the places a shell, a supervisor or a script may start it in: with standard
// streams closed, under a small stack, stopped and continued from outside in a tune. Each runs
// the built program in a board without a terminal and checks the exit status, the time and the
// description files.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/program_run.h"
#include "support/started_run.h"

namespace duskave::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string kHeader = "      Extended File Description Compliments of ";

// A board of three entries in a temporary directory that is drive C:.
struct Board {
  TempDirectory dir;

  Board() {
    dir.writeFile("DUSKAVE.CFG", crlfLines({"Example Board", "C:\\DESC\\", "C:\\LIST.LST", "14"}));
    dir.writeFile("LIST.LST", crlfLines({"ALPHA.ZIP    First", "             and more",
                                         "BETA.ZIP     Second", "GAMMA.ZIP    Third"}));
    fs::create_directories(dir.path() / "DESC");
  }
  // Whether every description file holds what the listing gives it.
  void expectComplete() const {
    EXPECT_EQ(dir.readFile("DESC/ALPHA.EXD"),
              crlfLines({kHeader + "Example Board", " ", "ALPHA.ZIP ", " ", "          First",
                         "          and more"}));
    EXPECT_EQ(dir.readFile("DESC/BETA.EXD"),
              crlfLines({kHeader + "Example Board", " ", "BETA.ZIP ", " ", "          Second"}));
    EXPECT_EQ(dir.readFile("DESC/GAMMA.EXD"),
              crlfLines({kHeader + "Example Board", " ", "GAMMA.ZIP ", " ", "          Third"}));
  }
};

// Started without standard output, or without standard error or input too, the run takes the
// null device in their place: it converts the listing and ends normally, as with standard
// output redirected. None of its own handles (the signal watch's, a description file's) takes
// a standard stream's number.
TEST(RunEnvironment, ClosedStandardStreamsAreTakenAsTheNullDevice) {
  const std::vector<std::string> closings = {"exec >&-;", "exec >&- 2>&-;", "exec <&- >&- 2>&-;"};
  std::vector<std::unique_ptr<Board>> boards;
  std::vector<std::unique_ptr<StartedRun>> runs;
  for (const std::string& closing : closings) {
    boards.push_back(std::make_unique<Board>());
    runs.push_back(std::make_unique<StartedRun>(boards.back()->dir.path(), false, closing));
  }
  for (std::size_t i = 0; i < closings.size(); ++i) {
    SCOPED_TRACE(closings[i]);
    EXPECT_EQ(runs[i]->waitForEnd(15s), 0);
    boards[i]->expectComplete();
    EXPECT_EQ(runs[i]->output(), "");
  }
}

// Whether the program is built with the address sanitizer, whose instrumented frames are
// several times larger.
constexpr bool kAddressSanitizer =
#if defined(__SANITIZE_ADDRESS__)
    true;
#else
    false;
#endif

// The run's frames hold no large store of their own: under a stack of 64 KiB it runs to its
// normal end.
TEST(RunEnvironment, ARunUnderA64KiBStackEndsNormally) {
  if (kAddressSanitizer) GTEST_SKIP() << "the address sanitizer's frames need a larger stack";
  Board board;
  StartedRun run(board.dir.path(), false, "ulimit -s 64;");
  EXPECT_EQ(run.waitForEnd(30s), 0) << run.output();
  board.expectComplete();
  EXPECT_EQ(run.errors(), "");
}

// Stopped (SIGSTOP) for three seconds inside the opening tune and continued, the run plays the
// rest of its tunes as if it had not been stopped: it lasts as long as a run beside it that
// was not stopped, and the stop.
TEST(RunEnvironment, TheTimeARunSpentStoppedInATuneIsNotPlayed) {
  Board stoppedBoard;
  Board steadyBoard;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point stoppedStart = Clock::now();
  StartedRun stopped(stoppedBoard.dir.path());
  const Clock::time_point steadyStart = Clock::now();
  StartedRun steady(steadyBoard.dir.path());
  std::this_thread::sleep_for(1s);  // the opening tune lasts until about 3.4 s
  const Clock::time_point stopAt = Clock::now();
  ::kill(stopped.pid(), SIGSTOP);
  std::this_thread::sleep_for(3s);
  ::kill(stopped.pid(), SIGCONT);
  const Clock::time_point continueAt = Clock::now();
  // Each run's end, seen within a millisecond or two.
  std::optional<Clock::time_point> stoppedEnd, steadyEnd;
  const Clock::time_point deadline = Clock::now() + 30s;
  while ((!stoppedEnd || !steadyEnd) && Clock::now() < deadline) {
    if (!stoppedEnd && stopped.waitForEnd(0ms)) stoppedEnd = Clock::now();
    if (!steadyEnd && steady.waitForEnd(0ms)) steadyEnd = Clock::now();
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(stoppedEnd && steadyEnd) << "a run did not end";
  EXPECT_EQ(stopped.waitForEnd(0ms), 0);
  EXPECT_EQ(steady.waitForEnd(0ms), 0);
  stoppedBoard.expectComplete();
  steadyBoard.expectComplete();
  using Milliseconds = std::chrono::duration<double, std::milli>;
  const double played = Milliseconds(*stoppedEnd - stoppedStart - (continueAt - stopAt)).count();
  const double steadyLength = Milliseconds(*steadyEnd - steadyStart).count();
  EXPECT_NEAR(played, steadyLength, 50.0);
}

}  // namespace
}  // namespace duskave::testing
