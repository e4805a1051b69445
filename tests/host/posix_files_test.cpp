#include "host/posix_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/termination.h"
#include "support/temp_directory.h"

namespace duskave {
namespace {

// Reads the whole handle in pieces of `size`, checking that 0 comes only at the end.
std::string readAll(PosixFiles& files, int handle, std::size_t size) {
  std::string bytes;
  std::string piece(size, '\0');
  for (;;) {
    std::size_t got = 0;
    EXPECT_EQ(files.read(handle, piece.data(), size, got), HostError::kNone);
    if (got == 0) return bytes;
    bytes.append(piece, 0, got);
  }
}

std::string pattern(std::size_t length, int seed) {
  std::string bytes(length, '\0');
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>((i * 131 + seed) % 251);
  return bytes;
}

TEST(PosixFiles, ARegularFileIsReadAheadAndGivesTheSameBytesInTheSameOrder) {
  TempDirectory dir;
  // Two and a half pieces, and a second file read while the first is open.
  const std::string first = pattern(PosixFiles::kReadAheadSize * 5 / 2 + 7, 1);
  const std::string second = pattern(3000, 2);
  dir.writeFile("FIRST.LST", first);
  dir.writeFile("SECOND.LST", second);
  PosixFiles files;
  int a = -1;
  int b = -1;
  ASSERT_EQ(files.openRead(kWholePath, (dir.path() / "FIRST.LST").string(), a), HostError::kNone);
  ASSERT_EQ(files.openRead(kWholePath, (dir.path() / "SECOND.LST").string(), b), HostError::kNone);

  char byte[512];
  std::size_t got = 0;
  ASSERT_EQ(files.read(a, byte, sizeof byte, got), HostError::kNone);
  EXPECT_EQ(got, 512U);
  // The first file was read a whole piece ahead; the second, open meanwhile, is read directly.
  EXPECT_EQ(::lseek(a, 0, SEEK_CUR), static_cast<off_t>(PosixFiles::kReadAheadSize));
  ASSERT_EQ(files.read(b, byte, 100, got), HostError::kNone);
  EXPECT_EQ(::lseek(b, 0, SEEK_CUR), 100);
  EXPECT_EQ(std::string(byte, got) + readAll(files, b, 512), second);
  EXPECT_EQ(first.substr(0, 512) + readAll(files, a, 512), first);
  EXPECT_EQ(files.close(a), HostError::kNone);
  EXPECT_EQ(files.close(b), HostError::kNone);

  // Once the first is closed, the next regular file opened is read ahead in its turn.
  ASSERT_EQ(files.openRead(kWholePath, (dir.path() / "SECOND.LST").string(), b), HostError::kNone);
  ASSERT_EQ(files.read(b, byte, 1, got), HostError::kNone);
  EXPECT_EQ(::lseek(b, 0, SEEK_CUR), static_cast<off_t>(second.size()));
  EXPECT_EQ(std::string(byte, got) + readAll(files, b, 700), second);
  EXPECT_EQ(files.close(b), HostError::kNone);
}

TEST(PosixFiles, APipeIsReadDirectlySoThatNoMoreIsTakenFromItThanWasAskedFor) {
  TempDirectory dir;
  const std::string fifo = (dir.path() / "PIPE").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opened for reading and writing first, so that the read end does not wait for a writer.
  const int writer = ::open(fifo.c_str(), O_RDWR);
  ASSERT_GE(writer, 0);
  PosixFiles files;
  int reader = -1;
  ASSERT_EQ(files.openRead(kWholePath, fifo, reader), HostError::kNone);
  ASSERT_EQ(::write(writer, "0123456789", 10), 10);
  char bytes[16];
  std::size_t got = 0;
  ASSERT_EQ(files.read(reader, bytes, 4, got), HostError::kNone);
  EXPECT_EQ(std::string(bytes, got), "0123");
  // The rest is still in the pipe.
  EXPECT_EQ(::read(writer, bytes, sizeof bytes), 6);
  EXPECT_EQ(files.close(reader), HostError::kNone);
  ::close(writer);
}

TEST(PosixFiles, OpenWriteRefusesAFileThatIsASymbolicLink) {
  TempDirectory dir;
  dir.writeFile("target.txt", "keep");
  std::filesystem::create_symlink(dir.path() / "target.txt", dir.path() / "LINK.EXD");
  std::filesystem::create_symlink(dir.path() / "made.txt", dir.path() / "DANGLING.EXD");
  std::filesystem::create_directory_symlink(dir.path(), dir.path() / "up");
  std::filesystem::create_directory_symlink(dir.path() / "loop", dir.path() / "loop");
  PosixFiles files;
  int handle = -1;
  EXPECT_EQ(files.openWrite(kWholePath, (dir.path() / "LINK.EXD").string(), handle),
            HostError::kAccessDenied);
  EXPECT_EQ(files.openWrite(kWholePath, (dir.path() / "DANGLING.EXD").string(), handle),
            HostError::kAccessDenied);
  EXPECT_EQ(dir.readFile("target.txt"), "keep");
  EXPECT_FALSE(dir.exists("made.txt"));
  // Links among the directories above the file are followed.
  ASSERT_EQ(files.openWrite(kWholePath, (dir.path() / "up/target.txt").string(), handle),
            HostError::kNone);
  EXPECT_EQ(files.close(handle), HostError::kNone);
  // Too many links on the way elsewhere is still a path that leads nowhere.
  EXPECT_EQ(files.openRead(kWholePath, (dir.path() / "loop/x").string(), handle),
            HostError::kNotDirectory);
}

// Through a directory handle every call reaches the name in that directory, and keeps reaching
// it when the directory is moved away and a link to elsewhere takes its place.
TEST(PosixFiles, NamesAreReachedThroughADirectoryHandleThatKeepsItsDirectory) {
  namespace fs = std::filesystem;
  TempDirectory dir;
  TempDirectory elsewhere;
  dir.writeFile("Board/Desc/old.exd", "old");
  fs::create_directory_symlink(dir.path() / "Board", dir.path() / "alias");
  PosixFiles files;
  int board = -1;
  int desc = -1;
  // A link to a directory is followed; a file is no directory.
  ASSERT_EQ(files.openDirectory(kWholePath, (dir.path() / "alias").string(), board),
            HostError::kNone);
  ASSERT_EQ(files.openDirectory(board, "Desc", desc), HostError::kNone);
  int handle = -1;
  EXPECT_EQ(files.openDirectory(desc, "old.exd", handle), HostError::kNotDirectory);
  EXPECT_EQ(files.openDirectory(desc, "none", handle), HostError::kNotFound);

  fs::rename(dir.path() / "Board/Desc", dir.path() / "Board/Moved");
  fs::create_directory_symlink(elsewhere.path(), dir.path() / "Board/Desc");
  EntryKind kind = EntryKind::kMissing;
  EXPECT_EQ(files.entryKind(desc, "old.exd", kind), HostError::kNone);
  EXPECT_EQ(kind, EntryKind::kFile);
  EXPECT_EQ(files.entryKind(desc, "none", kind), HostError::kNone);
  EXPECT_EQ(kind, EntryKind::kMissing);
  ASSERT_EQ(files.createExclusive(desc, "NEW.EXD", handle), HostError::kNone);
  std::size_t written = 0;
  EXPECT_EQ(files.write(handle, "new", 3, written), HostError::kNone);
  EXPECT_EQ(files.close(handle), HostError::kNone);
  EXPECT_EQ(files.createExclusive(desc, "NEW.EXD", handle), HostError::kExists);
  ASSERT_EQ(files.openRead(desc, "old.exd", handle), HostError::kNone);
  EXPECT_EQ(readAll(files, handle, 512), "old");
  EXPECT_EQ(files.close(handle), HostError::kNone);
  std::vector<std::string> names;
  ASSERT_EQ(files.listDirectory(desc, ".", names), HostError::kNone);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"NEW.EXD", "old.exd"}));
  EXPECT_EQ(dir.readFile("Board/Moved/NEW.EXD"), "new");
  EXPECT_TRUE(elsewhere.files().empty());
  EXPECT_EQ(files.close(desc), HostError::kNone);
  EXPECT_EQ(files.close(board), HostError::kNone);
}

// A soft limit of the process (handles, or the size of a file) lowered for the life of the
// object, and put back afterwards.
class SoftLimit {
 public:
  SoftLimit(int resource, rlim_t soft) : resource_(resource) {
    ::getrlimit(resource_, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = soft;
    EXPECT_EQ(::setrlimit(resource_, &lowered), 0);
  }
  ~SoftLimit() { ::setrlimit(resource_, &saved_); }

 private:
  int resource_;
  rlimit saved_{};
};

class HandleLimit : public SoftLimit {
 public:
  explicit HandleLimit(rlim_t soft) : SoftLimit(RLIMIT_NOFILE, soft) {}
};

// A file that takes a write only in part, or not at all (here: at the process's limit of the
// size of a file, the signal of which is ignored meanwhile), gives kNoSpace and the bytes it
// took, whether its handle is known as an ordinary file since its creation or learns it at
// this write.
TEST(PosixFiles, AWriteThatTheFileTakesOnlyInPartGivesNoSpaceAndTheBytesTaken) {
  struct Case {
    bool created;
    rlim_t limit;
  };
  TempDirectory dir;
  int number = 0;
  for (const Case c : {Case{true, 0}, Case{true, 4}, Case{false, 0}, Case{false, 4}}) {
    SCOPED_TRACE((c.created ? "created, limit " : "opened, limit ") + std::to_string(c.limit));
    const std::string name = "F" + std::to_string(number++) + ".EXD";
    if (!c.created) dir.writeFile(name);
    PosixFiles files;
    int handle = -1;
    const std::string path = (dir.path() / name).string();
    ASSERT_EQ(c.created ? files.createExclusive(kWholePath, path, handle)
                        : files.openWrite(kWholePath, path, handle),
              HostError::kNone);
    std::size_t written = 99;
    HostError error = HostError::kNone;
    void (*const saved)(int) = ::signal(SIGXFSZ, SIG_IGN);
    {
      const SoftLimit limit(RLIMIT_FSIZE, c.limit);
      error = files.write(handle, "0123456789", 10, written);
    }
    ::signal(SIGXFSZ, saved);
    EXPECT_EQ(error, HostError::kNoSpace);
    EXPECT_EQ(written, c.limit);
    EXPECT_EQ(files.close(handle), HostError::kNone);
    EXPECT_EQ(dir.readFile(name), std::string("0123456789").substr(0, c.limit));
  }
}

// A directory handle is never one of the last kSpareHandles the process may have: those are
// kept for the files. The handle refused is not left open.
TEST(PosixFiles, ADirectoryHandleAmongTheLastHandlesIsRefused) {
  TempDirectory dir;
  const int next = ::open("/dev/null", O_RDONLY | O_CLOEXEC);  // the lowest handle free
  ASSERT_GE(next, 0);
  ::close(next);
  PosixFiles files;
  int handle = -1;
  {
    HandleLimit limit(static_cast<rlim_t>(next + PosixFiles::kSpareHandles));
    EXPECT_EQ(files.openDirectory(kWholePath, dir.string(), handle), HostError::kTooManyFiles);
    EXPECT_EQ(handle, -1);
  }
  {
    HandleLimit limit(static_cast<rlim_t>(next + PosixFiles::kSpareHandles + 1));
    ASSERT_EQ(files.openDirectory(kWholePath, dir.string(), handle), HostError::kNone);
    EXPECT_EQ(handle, next);
    EXPECT_EQ(files.close(handle), HostError::kNone);
  }
}

// A wake handle for the host calls, as the signal watcher makes it, written after `delay`
// (as a termination request would) on a thread of its own; unset again at the end.
class WakeLater {
 public:
  explicit WakeLater(std::chrono::milliseconds delay) : handle_(::eventfd(0, EFD_CLOEXEC)) {
    setTerminationWakeHandle(handle_);
    waker_ = std::thread([this, delay] {
      std::this_thread::sleep_for(delay);
      const std::uint64_t one = 1;
      EXPECT_EQ(::write(handle_, &one, sizeof one), static_cast<ssize_t>(sizeof one));
    });
  }
  ~WakeLater() {
    waker_.join();
    setTerminationWakeHandle(-1);
    ::close(handle_);
  }

 private:
  int handle_;
  std::thread waker_;
};

TEST(PosixFiles, AFifoWithoutAWriterOpensAtOnceAndItsReadWaitsUntilTheWakeHandle) {
  TempDirectory dir;
  const std::string fifo = (dir.path() / "PIPE").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  PosixFiles files;
  int reader = -1;
  ASSERT_EQ(files.openRead(kWholePath, fifo, reader), HostError::kNone);  // no writer yet: no wait
  const auto start = std::chrono::steady_clock::now();
  WakeLater wake(std::chrono::milliseconds(200));
  char bytes[16];
  std::size_t got = 0;
  // No writer has come, so this is no end of the file: the read waits, until the wake handle.
  EXPECT_EQ(files.read(reader, bytes, sizeof bytes, got), HostError::kInterrupted);
  EXPECT_EQ(got, 0u);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
  EXPECT_EQ(files.close(reader), HostError::kNone);
}

TEST(PosixFiles, AFifoWhoseWriterComesLaterIsReadToItsEnd) {
  TempDirectory dir;
  const std::string fifo = (dir.path() / "PIPE").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  PosixFiles files;
  int reader = -1;
  ASSERT_EQ(files.openRead(kWholePath, fifo, reader), HostError::kNone);
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const int end = ::open(fifo.c_str(), O_WRONLY);
    EXPECT_EQ(::write(end, "late\r\n", 6), 6);
    ::close(end);
  });
  EXPECT_EQ(readAll(files, reader, 512), "late\r\n");
  writer.join();
  EXPECT_EQ(files.close(reader), HostError::kNone);
}

TEST(PosixFiles, AFifoWithoutAReaderIsRefusedForWritingAtOnce) {
  TempDirectory dir;
  const std::string fifo = (dir.path() / "PIPE").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  PosixFiles files;
  int writer = -1;
  EXPECT_EQ(files.openWrite(kWholePath, fifo, writer), HostError::kIoError);
}

TEST(PosixFiles, AWriteToAFifoWhoseReaderTakesNothingWaitsUntilTheWakeHandle) {
  TempDirectory dir;
  const std::string fifo = (dir.path() / "PIPE").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  PosixFiles files;
  int writer = -1;
  ASSERT_EQ(files.openWrite(kWholePath, fifo, writer), HostError::kNone);
  WakeLater wake(std::chrono::milliseconds(200));
  const std::string bytes(256 * 1024, 'x');  // more than the pipe holds
  std::size_t written = 0;
  EXPECT_EQ(files.write(writer, bytes.data(), bytes.size(), written), HostError::kInterrupted);
  EXPECT_GT(written, 0u);
  EXPECT_LT(written, bytes.size());
  EXPECT_EQ(files.close(writer), HostError::kNone);
  ::close(reader);
}

}  // namespace
}  // namespace duskave
