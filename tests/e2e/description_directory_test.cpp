// What others do to the description directory while the program works in it, seen through
// whole runs: a FIFO or a socket planted under a description file's name, a second run that
// writes into the same directory, and the directory removed and made again.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/call_site.h"
#include "support/eventually.h"
#include "support/program_run.h"
#include "support/run_time_errors.h"
#include "support/shell_quoted.h"
#include "support/started_run.h"

namespace duskave::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kHeader = "      Extended File Description Compliments of ";

// The description file of an entry `NAME.ZIP` followed by its continuation texts, from the
// board `board`, with the description column at 14.
std::string descriptionOf(const std::string& board, const std::string& name,
                          const std::vector<std::string>& texts) {
  std::vector<std::string> lines = {kHeader + board, " ", name + ".ZIP ", " "};
  for (const std::string& text : texts) lines.push_back("          " + text);
  return crlfLines(lines);
}

// The listing lines of one entry: its entry line with the first text, and a continuation line
// for each other.
std::string entryLines(const std::string& name, const std::vector<std::string>& texts) {
  std::vector<std::string> lines = {name + ".ZIP" + std::string(9 - name.size(), ' ') + texts[0]};
  for (std::size_t i = 1; i < texts.size(); ++i) lines.push_back(std::string(13, ' ') + texts[i]);
  return crlfLines(lines);
}

// A board whose configuration names the description prefix and C:\LIST.LST.
void configure(const fs::path& board, const std::string& name, const std::string& prefix) {
  fs::create_directories(board);
  writeWholeFile(board / "DUSKAVE.CFG", crlfLines({name, prefix, "C:\\LIST.LST", "14"}));
}

// A listing fed through a FIFO by the test, a piece at a time, once the run has opened it.
class FedListing {
 public:
  explicit FedListing(const fs::path& board) : path_(board / "LIST.LST") {
    EXPECT_EQ(::mkfifo(path_.c_str(), 0600), 0);
  }
  ~FedListing() {
    if (writer_ >= 0) ::close(writer_);
  }
  // Waits until the run has opened the listing, then writes the text into it.
  void feed(const StartedRun& run, const std::string& text) {
    if (writer_ < 0) {
      ASSERT_TRUE(eventually([&] { return run.holds(path_); }, 30s, 5ms)) << "listing not opened";
      writer_ = ::open(path_.c_str(), O_WRONLY);
      ASSERT_GE(writer_, 0);
    }
    ASSERT_EQ(::write(writer_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // The end of the listing.
  void close() {
    if (writer_ >= 0) ::close(writer_);
    writer_ = -1;
  }

 private:
  fs::path path_;
  int writer_ = -1;
};

// Whether the output ends with the report of the error at the open of a description file.
bool endsWithReportAtTheOpen(const std::string& output, ErrorCode code) {
  const std::string report = reportText(code, CallSite::kConvOpenDescription);
  return output.size() >= report.size() &&
         output.compare(output.size() - report.size(), report.size(), report) == 0;
}

// In a description directory that others may write into, a FIFO or a socket under the name of
// a description file is refused with "Path/File access error" as soon as the run comes to it:
// nothing is written into it, a FIFO whose reader takes nothing stalls nothing, and the file
// made before it is complete.
TEST(DescriptionDirectory, AFifoOrSocketPlantedAsADescriptionFileIsRefusedAtOnce) {
  enum class Planted { kFifoWithAReaderThatTakesNothing, kFifoWithoutAReader, kSocket };
  struct Case {
    const char* what;
    Planted planted;
  };
  const std::vector<Case> cases = {
      {"a FIFO whose reader takes nothing", Planted::kFifoWithAReaderThatTakesNothing},
      {"a FIFO without a reader", Planted::kFifoWithoutAReader},
      {"a socket", Planted::kSocket},
  };
  // More lines for the planted file than a pipe has room for.
  std::vector<std::string> texts = {"Into the pipe"};
  for (int i = 0; i < 3000; ++i) texts.push_back("line " + std::to_string(i) + " of it");
  const std::string listing = entryLines("FIRST", {"The file before"}) + entryLines("PIPE", texts);

  std::vector<std::unique_ptr<TempDirectory>> boards;
  std::vector<int> held;  // the FIFO's reader, the socket
  std::vector<std::unique_ptr<StartedRun>> runs;
  for (const Case& c : cases) {
    boards.push_back(std::make_unique<TempDirectory>());
    const fs::path board = boards.back()->path();
    configure(board, "Example Board", "C:\\DESC\\");
    writeWholeFile(board / "LIST.LST", listing);
    fs::create_directories(board / "DESC");
    const fs::path planted = board / "DESC" / "PIPE.EXD";
    if (c.planted == Planted::kSocket) {
      const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
      ASSERT_GE(server, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      ASSERT_LT(planted.string().size(), sizeof address.sun_path);
      std::memcpy(address.sun_path, planted.c_str(), planted.string().size() + 1);
      ASSERT_EQ(::bind(server, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
      ASSERT_EQ(::listen(server, 1), 0);
      held.push_back(server);
    } else {
      ASSERT_EQ(::mkfifo(planted.c_str(), 0600), 0);
      if (c.planted == Planted::kFifoWithAReaderThatTakesNothing) {
        held.push_back(::open(planted.c_str(), O_RDONLY | O_NONBLOCK));
        ASSERT_GE(held.back(), 0);
      }
    }
    runs.push_back(std::make_unique<StartedRun>(board));
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    StartedRun& run = *runs[i];
    const TempDirectory& board = *boards[i];
    // From the moment the conversion makes the file before it.
    ASSERT_TRUE(eventually([&] { return board.exists("DESC/FIRST.EXD"); }, 30s, 5ms));
    const auto reached = std::chrono::steady_clock::now();
    const std::optional<int> status = run.waitForEnd(30s);
    const auto took = std::chrono::steady_clock::now() - reached;
    ASSERT_TRUE(status.has_value()) << "the run stalled";
    EXPECT_LT(took, 1000ms) << "the refusal took "
                            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                            << " ms";
    EXPECT_EQ(*status, 255);
    EXPECT_TRUE(endsWithReportAtTheOpen(run.output(), kPathFileAccessError)) << run.output();
    EXPECT_EQ(board.readFile("DESC/FIRST.EXD"),
              descriptionOf("Example Board", "FIRST", {"The file before"}));
    EXPECT_EQ(board.files(),
              (std::vector<std::string>{"DESC/FIRST.EXD", "DUSKAVE.CFG", "LIST.LST"}));
  }
  // Nothing reached the FIFO's reader.
  char byte = 0;
  EXPECT_LE(::read(held[0], &byte, 1), 0);
  for (int handle : held) ::close(handle);
}

// Two boards share one description directory (D:\DESC\), their listings fed at the same time:
// while one run writes SAME.EXD, the other comes to the same name and fails with "Permission
// denied" at its open, having cut and written nothing; the first completes its file, which
// holds its own board's lines only.
TEST(DescriptionDirectory, TwoRunsOnOneSharedDirectoryNeverMixOneFile) {
  TempDirectory shared;
  fs::create_directories(shared.path() / "DESC");
  TempDirectory first;
  TempDirectory second;
  std::vector<std::unique_ptr<FedListing>> listings;
  std::vector<std::unique_ptr<StartedRun>> runs;
  for (const TempDirectory* board : {&first, &second}) {
    const std::string name = board == &first ? "Board One" : "Board Two";
    configure(board->path(), name, "D:\\DESC\\");
    listings.push_back(std::make_unique<FedListing>(board->path()));
    const std::string drives = "C=" + board->string() + ";D=" + shared.string();
    runs.push_back(std::make_unique<StartedRun>(board->path(), false,
                                                "DUSKAVE_DRIVES=" + shellQuoted(drives)));
  }
  const fs::path same = shared.path() / "DESC" / "SAME.EXD";
  // The first run makes SAME.EXD and holds it open, waiting for more of its listing.
  listings[0]->feed(*runs[0], entryLines("SAME", {"from board one", "its first line"}));
  ASSERT_TRUE(eventually([&] { return runs[0]->holds(same); }, 30s, 5ms));
  // The second comes to the same file, with more lines than the first has.
  listings[1]->feed(*runs[1], entryLines("SAME", {"from board two", "2a", "2b", "2c", "2d"}));
  listings[1]->close();
  const std::optional<int> secondStatus = runs[1]->waitForEnd(30s);
  ASSERT_TRUE(secondStatus.has_value());
  EXPECT_EQ(*secondStatus, 255);
  EXPECT_TRUE(endsWithReportAtTheOpen(runs[1]->output(), kPermissionDenied)) << runs[1]->output();
  // The first goes on with its file and ends normally.
  listings[0]->feed(*runs[0], entryLines("LAST", {"after it"}));
  listings[0]->close();
  const std::optional<int> firstStatus = runs[0]->waitForEnd(30s);
  ASSERT_TRUE(firstStatus.has_value());
  EXPECT_EQ(*firstStatus, 0) << runs[0]->output();
  EXPECT_EQ(shared.readFile("DESC/SAME.EXD"),
            descriptionOf("Board One", "SAME", {"from board one", "its first line"}));
  EXPECT_EQ(shared.readFile("DESC/LAST.EXD"), descriptionOf("Board One", "LAST", {"after it"}));
}

// The description directory removed and made again while the run waits for more of its
// listing: the next description file is made in the new directory and the run goes on to
// its normal end.
TEST(DescriptionDirectory, ADirectoryRemovedAndMadeAgainDuringTheRunTakesTheNextFiles) {
  TempDirectory board;
  configure(board.path(), "Example Board", "C:\\DESC\\");
  fs::create_directories(board.path() / "DESC");
  FedListing listing(board.path());
  StartedRun run(board.path());
  listing.feed(run, entryLines("FIRST", {"before"}));
  ASSERT_TRUE(eventually([&] { return board.exists("DESC/FIRST.EXD"); }, 30s, 5ms));
  fs::remove_all(board.path() / "DESC");
  fs::create_directory(board.path() / "DESC");
  listing.feed(run, entryLines("SECOND", {"after"}) + entryLines("THIRD", {"and after"}));
  listing.close();
  const std::optional<int> status = run.waitForEnd(30s);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 0) << run.output();
  EXPECT_EQ(board.files(),
            (std::vector<std::string>{"DESC/SECOND.EXD", "DESC/THIRD.EXD", "DUSKAVE.CFG"}));
  EXPECT_EQ(board.readFile("DESC/SECOND.EXD"), descriptionOf("Example Board", "SECOND", {"after"}));
  EXPECT_EQ(board.readFile("DESC/THIRD.EXD"),
            descriptionOf("Example Board", "THIRD", {"and after"}));
}

}  // namespace
}  // namespace duskave::testing
