#include "host/posix_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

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
  ASSERT_EQ(files.openRead((dir.path() / "FIRST.LST").string(), a), HostError::kNone);
  ASSERT_EQ(files.openRead((dir.path() / "SECOND.LST").string(), b), HostError::kNone);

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
  ASSERT_EQ(files.openRead((dir.path() / "SECOND.LST").string(), b), HostError::kNone);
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
  ASSERT_EQ(files.openRead(fifo, reader), HostError::kNone);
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
  EXPECT_EQ(files.openWrite((dir.path() / "LINK.EXD").string(), handle), HostError::kAccessDenied);
  EXPECT_EQ(files.openWrite((dir.path() / "DANGLING.EXD").string(), handle),
            HostError::kAccessDenied);
  EXPECT_EQ(dir.readFile("target.txt"), "keep");
  EXPECT_FALSE(dir.exists("made.txt"));
  // Links among the directories above the file are followed.
  ASSERT_EQ(files.openWrite((dir.path() / "up/target.txt").string(), handle), HostError::kNone);
  EXPECT_EQ(files.close(handle), HostError::kNone);
  // Too many links on the way elsewhere is still a path that leads nowhere.
  EXPECT_EQ(files.openRead((dir.path() / "loop/x").string(), handle), HostError::kNotDirectory);
}

}  // namespace
}  // namespace duskave
