// The conversion of a large listing on tmpfs (/dev/shm):
//  1. in process, with the display off, against the floor: the same files with the same bytes
//     made through plain POSIX calls in the target directory, by name relative to a handle on
//     it (openat with O_CREAT, an exclusive flock so that no second run can mix its lines into
//     the file, one write, close per file), which is the least the kernel can be asked to do
//     for them; alternating runs on an emptied directory, the medians and the
//     median of the run-by-run ratios;
//  2. the peak memory of the conversion, each in a child of its own, for the listing, for one
//     with ten times the continuation lines, and for one with a tenth of the entries;
//  3. the built program on the listing, with the screen on in a private tmux server, and in a
//     session without a terminal with standard output on /dev/null and on a pipe that this
//     process drains, timed on the conversion alone: from the write of the first description file
//     to that of the last but one (the last is written at the end of the run, after the closing
//     tunes); each round of runs right after a run of the floor, timed the same way, and the
//     median of the run-by-run ratios.
// Prints figures and ratios; run by hand:
//   build/default/bench/conversion_bench [entries [repetitions]]
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/listing_conversion.h"
#include "app/run_config.h"
#include "base/run_time_error.h"
#include "console/text_screen.h"
#include "fakes/fake_output_stream.h"
#include "host/fd_output_stream.h"
#include "host/posix_files.h"
#include "listing_fixture.h"
#include "runtime/file_channels.h"
#include "runtime/run_notes.h"
#include "support/board_drives.h"
#include "support/shell_quoted.h"
#include "support/temp_directory.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace duskave::bench;
using duskave::testing::shellQuoted;

constexpr const char* kListing = "LIST.LST";  // two continuation lines per entry
constexpr const char* kLong = "LONG.LST";     // twenty
constexpr const char* kFewer = "FEWER.LST";   // a tenth of the entries, two each

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Where the screen's text goes while the display is off.
enum class ScreenMode {
  kCellsOnly,       // standard output is the terminal, but no display is drawn
  kRedirectedNull,  // standard output redirected to /dev/null
};

// One conversion as the run makes it, through the channels and the host's files, ending with
// the close of the last description file. The seconds it took; nothing after an error.
std::optional<double> convertInProcess(const fs::path& board, const std::string& listing,
                                       ScreenMode mode) {
  duskave::PosixFiles files;
  duskave::testing::BoardDrives drives(files, board.string());
  // Noted as the run notes them.
  duskave::RunNotes notes;
  notes.start = files.fileTime();
  duskave::FileChannels channels(files, drives.drives, drives.locator, nullptr, &notes);
  duskave::testing::NullStream nothing;
  const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  std::optional<double> seconds;
  {
    duskave::FdOutputStream toDevNull(devNull);
    const bool redirected = mode == ScreenMode::kRedirectedNull;
    duskave::TextScreen screen(duskave::ScreenSettings{redirected, 80, 25, true}, nullptr,
                               redirected ? static_cast<duskave::OutputStream&>(toDevNull)
                                          : static_cast<duskave::OutputStream&>(nothing));
    duskave::RunConfig config{kCompliments, "C:\\DESC\\", "C:\\" + listing,
                              static_cast<float>(kDescriptionColumn)};
    const auto start = Clock::now();
    try {
      duskave::convertListing(config, channels, screen, notes);
      channels.closeAll();
      toDevNull.flush();
      seconds = secondsSince(start);
    } catch (const duskave::RunTimeError& error) {
      std::fprintf(stderr, "the conversion of %s failed with error %d\n", listing.c_str(),
                   static_cast<int>(error.code()));
    }
  }
  ::close(devNull);
  return seconds;
}

// Removes the description files, so that every run starts on the same empty directory.
void clearDescriptions(const fs::path& directory) {
  for (const auto& entry : fs::directory_iterator(directory)) ::unlink(entry.path().c_str());
}

// The description files that the conversion must make, for the floor to write: their names in
// the directory.
struct ExpectedFiles {
  fs::path directory;
  std::vector<std::string> names;
  std::string bytes;
  std::vector<std::size_t> ends;  // the end of each file's bytes
};

ExpectedFiles expectedFiles(const fs::path& directory, int entries, int continuations) {
  ExpectedFiles files;
  files.directory = directory;
  files.names.reserve(static_cast<std::size_t>(entries));
  files.ends.reserve(static_cast<std::size_t>(entries));
  for (int entry = 1; entry <= entries; ++entry) {
    files.names.push_back(descriptionFileName(entry));
    appendDescriptionFile(entry, continuations, files.bytes);
    files.ends.push_back(files.bytes.size());
  }
  return files;
}

// The floor: each file made with four calls, the open by its name in the directory, relative
// to a handle on the directory taken once, so that the kernel looks up one name per file, the
// lock that keeps a second run out of it while it is written, the write and the close. The
// seconds it took; nothing when a call fails.
std::optional<double> writeFloor(const ExpectedFiles& files) {
  const auto start = Clock::now();
  const int directory = ::open(files.directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) return std::nullopt;
  std::size_t begin = 0;
  for (std::size_t i = 0; i < files.names.size(); ++i) {
    const int fd =
        ::openat(directory, files.names[i].c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    const std::size_t size = files.ends[i] - begin;
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0 ||
        ::write(fd, files.bytes.data() + begin, size) != static_cast<ssize_t>(size)) {
      if (fd >= 0) ::close(fd);
      ::close(directory);
      return std::nullopt;
    }
    ::close(fd);
    begin = files.ends[i];
  }
  ::close(directory);
  return secondsSince(start);
}

// Whether the directory holds exactly the expected files with their bytes.
bool holdsExpectedFiles(const fs::path& directory, const ExpectedFiles& files) {
  std::size_t found = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(directory)) ++found;
  if (found != files.names.size()) {
    std::fprintf(stderr, "%zu files in %s, %zu expected\n", found, directory.c_str(),
                 files.names.size());
    return false;
  }
  std::string content;
  std::size_t begin = 0;
  for (std::size_t i = 0; i < files.names.size(); ++i) {
    const std::string_view expected(files.bytes.data() + begin, files.ends[i] - begin);
    begin = files.ends[i];
    content.assign(expected.size() + 1, '\0');
    const std::string path = (directory / files.names[i]).string();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const ssize_t got = fd < 0 ? -1 : ::read(fd, content.data(), content.size());
    if (fd >= 0) ::close(fd);
    if (got != static_cast<ssize_t>(expected.size()) ||
        std::string_view(content.data(), expected.size()) != expected) {
      std::fprintf(stderr, "%s differs from what was expected\n", path.c_str());
      return false;
    }
  }
  return true;
}

// The peak resident memory of one conversion, in KiB, from a child of its own.
std::optional<long> peakMemory(const fs::path& board, const std::string& listing) {
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) return std::nullopt;
  if (child == 0) _exit(convertInProcess(board, listing, ScreenMode::kCellsOnly) ? 0 : 1);
  int status = 0;
  rusage usage{};
  if (::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    return std::nullopt;
  }
  return usage.ru_maxrss;
}

// ---------------------------------------------------------------------------------------------
// The built program

// Where the built program's standard output goes when it runs without a terminal.
enum class Output { kDevNull, kPipe };

// In a session of its own, without a terminal, standard output on /dev/null or on a pipe that
// a thread of this process reads as fast as it can. Its exit status.
int runDetached(const fs::path& board, Output output) {
  int ends[2] = {-1, -1};
  if (output == Output::kPipe && ::pipe2(ends, O_CLOEXEC) != 0) return -1;
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    ::setsid();
    if (::chdir(board.c_str()) != 0) _exit(126);
    const int devNull = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd <= 2; ++fd) ::dup2(devNull, fd);
    if (output == Output::kPipe) ::dup2(ends[1], 1);
    ::setenv("DUSKAVE_DRIVES", ("C=" + board.string()).c_str(), 1);
    ::execl(DUSKAVE_BINARY, DUSKAVE_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  std::thread reader;
  if (output == Output::kPipe) {
    ::close(ends[1]);
    reader = std::thread([fd = ends[0]] {
      static char buffer[1 << 16];
      while (::read(fd, buffer, sizeof buffer) > 0) {
      }
      ::close(fd);
    });
  }
  int status = 0;
  const bool waited = ::waitpid(child, &status, 0) == child;
  if (reader.joinable()) reader.join();
  if (!waited) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// In an 80 x 25 pane of a private tmux server. Its exit status.
int runInTmux(const fs::path& board, const fs::path& statusFile) {
  static int servers = 0;
  const std::string socket =
      "duskave-conversion-bench-" + std::to_string(::getpid()) + "-" + std::to_string(servers++);
  fs::remove(statusFile);
  const std::string command =
      "cd " + shellQuoted(board.string()) +
      " && DUSKAVE_DRIVES=" + shellQuoted("C=" + board.string()) + " " + DUSKAVE_BINARY +
      "; echo $? > " + shellQuoted(statusFile.string() + ".tmp") + " && mv " +
      shellQuoted(statusFile.string() + ".tmp") + " " + shellQuoted(statusFile.string());
  const std::string tmux = "LC_ALL=C.UTF-8 tmux -u -L " + socket + " -f /dev/null ";
  if (std::system((tmux + "new-session -d -x 80 -y 25 " + shellQuoted(command)).c_str()) != 0) {
    return -1;
  }
  const auto deadline = Clock::now() + std::chrono::minutes(10);
  int status = -1;
  while (Clock::now() < deadline) {
    if (std::FILE* in = std::fopen(statusFile.c_str(), "r")) {
      if (std::fscanf(in, "%d", &status) != 1) status = -1;
      std::fclose(in);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  [[maybe_unused]] int ignored = std::system((tmux + "kill-server 2>/dev/null").c_str());
  return status;
}

double modificationTime(const fs::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return 0;
  return static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) / 1e9;
}

// The conversion's span: the first description file is written out when the second entry
// line closes it, the last but one when the last entry line does. Taken from the floor's files
// too, it spans the same number of files, measured the same way.
double conversionSpan(const fs::path& directory, int entries) {
  return modificationTime(directory / descriptionFileName(entries - 1)) -
         modificationTime(directory / descriptionFileName(1));
}

// The median of the ratios of the runs to the base runs made right before them, pair by pair:
// the figure least touched by a machine whose speed drifts from one minute to the next.
double medianRatio(const std::vector<double>& runs, const std::vector<double>& base) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < runs.size() && i < base.size(); ++i) {
    ratios.push_back(runs[i] / base[i]);
  }
  return median(ratios);
}

void printRuns(const char* what, const std::vector<double>& seconds) {
  std::printf("  %-34s median %8.3f s  (", what, median(seconds));
  for (std::size_t i = 0; i < seconds.size(); ++i) {
    std::printf("%s%.3f", i ? " " : "", seconds[i]);
  }
  std::printf(")\n");
}

}  // namespace

int main(int argc, char** argv) {
  const int entries = argc > 1 ? std::atoi(argv[1]) : 200000;
  const int repetitions = argc > 2 ? std::atoi(argv[2]) : 5;
  if (entries < 10 || repetitions < 1) {
    std::fprintf(stderr, "usage: %s [entries (10 or more) [repetitions]]\n", argv[0]);
    return 2;
  }
  // On tmpfs (/dev/shm) where the host has it; removed at the end, whatever happens.
  const duskave::TempDirectory scratch;
  const fs::path board = scratch.path();
  const fs::path desc = board / "DESC";
  fs::create_directory(desc);
  auto fail = [](const char* what) {
    std::fprintf(stderr, "%s\n", what);
    return 1;
  };
  if (!writeListing((board / kListing).string(), entries, 2) ||
      !writeListing((board / kLong).string(), entries, 20) ||
      !writeListing((board / kFewer).string(), entries / 10, 2)) {
    return fail("cannot write the listings");
  }
  std::printf("Board %s: %d entries, %.1f MB of listing (%.1f MB with ten times the lines)\n",
              board.c_str(), entries, static_cast<double>(fs::file_size(board / kListing)) / 1e6,
              static_cast<double>(fs::file_size(board / kLong)) / 1e6);

  // Memory first, while this process is small: a child starts with the parent's pages.
  std::printf("Peak memory of the conversion (ru_maxrss of a child each):\n");
  const auto listingPeak = peakMemory(board, kListing);
  clearDescriptions(desc);
  const auto longPeak = peakMemory(board, kLong);
  clearDescriptions(desc);
  const auto fewerPeak = peakMemory(board, kFewer);
  clearDescriptions(desc);
  if (!listingPeak || !longPeak || !fewerPeak) return fail("a conversion in a child failed");
  std::printf("  %-44s %8ld KiB\n", "two continuation lines per entry", *listingPeak);
  std::printf("  %-44s %8ld KiB  difference %+ld KiB (target: under 1024)\n",
              "twenty continuation lines per entry", *longPeak, *longPeak - *listingPeak);
  std::printf("  %-44s %8ld KiB  difference %+ld KiB\n",
              (std::to_string(entries / 10) + " entries, two lines each").c_str(), *fewerPeak,
              *fewerPeak - *listingPeak);

  // The same files, written by the floor and by the conversion in turn.
  const ExpectedFiles expected = expectedFiles(desc, entries, 2);
  std::printf("Conversion in process against the floor, %d runs each:\n", repetitions);
  {
    std::vector<double> floor, cells, redirected;
    for (int run = 0; run < repetitions; ++run) {
      const auto floorTime = writeFloor(expected);
      if (!floorTime || !holdsExpectedFiles(desc, expected)) return fail("the floor failed");
      floor.push_back(*floorTime);
      clearDescriptions(desc);

      const auto cellsTime = convertInProcess(board, kListing, ScreenMode::kCellsOnly);
      if (!cellsTime) return fail("the conversion failed");
      if (run == 0 && !holdsExpectedFiles(desc, expected)) {
        return fail("the conversion made other files than the floor");
      }
      cells.push_back(*cellsTime);
      clearDescriptions(desc);

      const auto redirectedTime = convertInProcess(board, kListing, ScreenMode::kRedirectedNull);
      if (!redirectedTime) return fail("the conversion failed");
      redirected.push_back(*redirectedTime);
      clearDescriptions(desc);
    }
    printRuns("floor (openat, flock, write, close)", floor);
    printRuns("conversion, display off", cells);
    printRuns("conversion, output on /dev/null", redirected);
    std::printf("  ratio display off / floor:          %.3f (target: at most 1.05)\n",
                medianRatio(cells, floor));
    std::printf("  ratio output on /dev/null / floor:  %.3f\n", medianRatio(redirected, floor));
    std::printf("  ratio of the medians:               %.3f display off, %.3f on /dev/null\n",
                median(cells) / median(floor), median(redirected) / median(floor));
    std::printf("  per file: floor %.2f us, conversion %.2f us\n", median(floor) * 1e6 / entries,
                median(cells) * 1e6 / entries);
  }

  // The built program, without a terminal and with the screen on, in turn, each pair after a run
  // of the floor.
  const int programRuns = repetitions;
  std::printf("The built program on the listing, %d runs each:\n", programRuns);
  {
    const std::string config = std::string(kCompliments) + "\r\nC:\\DESC\\\r\nC:\\" + kListing +
                               "\r\n" + std::to_string(kDescriptionColumn) + "\r\n";
    if (std::FILE* out = std::fopen((board / "DUSKAVE.CFG").c_str(), "wb")) {
      std::fwrite(config.data(), 1, config.size(), out);
      std::fclose(out);
    }
    const fs::path statusDirectory = board / "status";
    fs::create_directory(statusDirectory);
    std::vector<double> floorSpan, detachedSpan, pipeSpan, tmuxSpan, detachedWhole, pipeWhole,
        tmuxWhole;
    for (int run = 0; run < programRuns; ++run) {
      if (!writeFloor(expected)) return fail("the floor failed");
      floorSpan.push_back(conversionSpan(desc, entries));
      clearDescriptions(desc);

      auto start = Clock::now();
      int status = runDetached(board, Output::kDevNull);
      detachedWhole.push_back(secondsSince(start));
      if (status != 0) return fail("the program without a terminal failed");
      detachedSpan.push_back(conversionSpan(desc, entries));
      clearDescriptions(desc);

      start = Clock::now();
      status = runDetached(board, Output::kPipe);
      pipeWhole.push_back(secondsSince(start));
      if (status != 0) return fail("the program with its output on a pipe failed");
      pipeSpan.push_back(conversionSpan(desc, entries));
      clearDescriptions(desc);

      start = Clock::now();
      status = runInTmux(board, statusDirectory / "exit");
      tmuxWhole.push_back(secondsSince(start));
      if (status != 0) return fail("the program in tmux failed");
      tmuxSpan.push_back(conversionSpan(desc, entries));
      clearDescriptions(desc);
    }
    printRuns("floor, timed as the conversion", floorSpan);
    printRuns("conversion, output on /dev/null", detachedSpan);
    printRuns("conversion, output on a pipe", pipeSpan);
    printRuns("conversion, screen on in tmux", tmuxSpan);
    std::printf("  ratio no terminal / floor:          %.3f (target: at most 1.08)\n",
                medianRatio(detachedSpan, floorSpan));
    std::printf("  ratio screen on / no terminal:      %.3f (target: at most 1.10)\n",
                medianRatio(tmuxSpan, detachedSpan));
    std::printf("  ratio pipe / /dev/null:             %.3f\n",
                medianRatio(pipeSpan, detachedSpan));
    printRuns("whole run, output on /dev/null", detachedWhole);
    printRuns("whole run, output on a pipe", pipeWhole);
    printRuns("whole run, screen on in tmux", tmuxWhole);
  }
  return 0;
}
