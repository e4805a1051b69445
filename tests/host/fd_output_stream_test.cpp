/*
 * Checks how a buffered stream passes bytes to a descriptor, using real files and a pipe. Reading
 * the file back while the stream still lives tells bytes held from bytes sent. Each test closes
 * the descriptor itself, after the stream's scope, so that what the destructor sends still finds
 * it open.
 */
#include "host/fd_output_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "base/termination.h"
#include "support/failing_allocator.h"
#include "support/temp_directory.h"

namespace duskave {
namespace {

TEST(FdOutputStream, WritesOfEverySizeReachTheFileInOrderWithoutAllocating) {
  TempDirectory dir;
  const std::string path = (dir.path() / "out").string();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  std::string expected;
  {
    FdOutputStream stream(fd);
    std::vector<std::string> pieces;
    for (std::size_t size : {1u, 100u, 70000u, 3u, 65535u, 65536u, 200000u, 7u}) {
      // Neighbouring pieces get different letters (size 1 gives 'b', 100 gives 'w'), so two
      // swapped pieces would show in the comparison.
      pieces.emplace_back(size, static_cast<char>('a' + size % 26));
      expected += pieces.back();
    }
    // Counting starts once the stream and the pieces exist, so only the writes and the flush must
    // do without memory.
    testing::startCountingAllocations();
    for (const std::string& piece : pieces) stream.write(piece);
    stream.flush();
    EXPECT_EQ(testing::stopCountingAllocations(), 0u);
  }
  ::close(fd);
  EXPECT_EQ(readWholeFile(path), expected);
}

TEST(FdOutputStream, AWriteThatFillsTheStoreExactlySendsItAtOnce) {
  TempDirectory dir;
  const std::string path = (dir.path() / "out").string();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  {
    FdOutputStream stream(fd);
    // 65526 and 10 bytes make 65536: the first write leaves room, the second leaves none.
    const std::string first(65536 - 10, 'a'), last(10, 'b');
    stream.write(first);
    EXPECT_EQ(readWholeFile(path), "");
    stream.write(last);
    EXPECT_EQ(readWholeFile(path), first + last);
    // This byte stays held until the stream is destroyed, which brings the file to 65537 bytes.
    stream.write("c");
    EXPECT_EQ(readWholeFile(path), first + last);
  }
  ::close(fd);
  EXPECT_EQ(readWholeFile(path).size(), 65537u);
}

TEST(FdOutputStream, WithoutMemoryForItsStoreEveryWriteGoesOutAtOnce) {
  TempDirectory dir;
  const std::string path = (dir.path() / "out").string();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  {
    testing::failAllocationOfAtLeast(1);
    FdOutputStream stream(fd);
    // Lifts the failure set for the constructor, since the test needs memory for its own strings
    // below.
    testing::failAllocationOfAtLeast(0);
    stream.write("");
    stream.write("ab");
    EXPECT_EQ(readWholeFile(path), "ab");
    stream.write(std::string(70000, 'c'));
    EXPECT_EQ(readWholeFile(path).size(), 70002u);
    stream.flush();
  }
  ::close(fd);
  EXPECT_EQ(readWholeFile(path), "ab" + std::string(70000, 'c'));
}

TEST(FdOutputStream, AReaderThatTakesNothingHoldsTheFlushOnlyUntilATerminationRequest) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const int wake = ::eventfd(0, EFD_CLOEXEC);
  setTerminationWakeHandle(wake);
  {
    FdOutputStream stream(ends[1]);
    // Nothing reads the pipe, so this delayed write to the eventfd is what ends the wait.
    std::thread waker([wake] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      const std::uint64_t one = 1;
      EXPECT_EQ(::write(wake, &one, sizeof one), static_cast<ssize_t>(sizeof one));
    });
    const auto start = std::chrono::steady_clock::now();
    stream.write(std::string(200000, 'x'));  // more than the pipe holds, written at once
    waker.join();
    // The clock starts after the thread, so slightly under 200 ms may be measured.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
    // From now on what waits is dropped at once.
    stream.write(std::string(70000, 'y'));
    stream.flush();
    // Still counted from the first write, so the 200 ms sleep is included.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
  }
  setTerminationWakeHandle(-1);
  ::close(wake);
  ::close(ends[0]);
  ::close(ends[1]);
}

}  // namespace
}  // namespace duskave
