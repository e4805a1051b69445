/*
 * Runs FileChannels on real files in a temporary directory, through a host layer that records its
 * calls and can refuse or shorten them. Paths go in as DOS paths; the fake drives and locator turn
 * them into files under the fixture's root. A test opens channels by number, reads or writes
 * lines, and then compares the error codes from errorOf, the recorded host calls and the bytes on
 * disk. Output to a disk file waits in a 512-byte buffer, so its content is complete only after
 * the channel is closed. A refusal is set on the host just before the call that must meet it.
 */
#include "runtime/file_channels.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "fakes/fake_console_output.h"
#include "fakes/fake_drives.h"
#include "fakes/fake_locator.h"
#include "fakes/recording_files.h"
#include "support/failing_allocator.h"
#include "support/printable_bytes.h"
#include "support/run_time_errors.h"
#include "support/temp_directory.h"

namespace duskave {
namespace {

namespace fs = std::filesystem;

using testing::errorOf;
using testing::HostOp;
using testing::printable;
using testing::RecordingFiles;

// The next line of the input channel, as a text of its own.
std::string readLine(FileChannels& channels, int channel) {
  std::string line;
  channels.readLine(channel, line);
  return line;
}

// Drive C: is a temporary directory, the only drive, with its root current; names on disk are
// the full path's own (upper case). The host files under it are the real ones, every call
// counted and any one made to fail.
class ChannelsTest : public ::testing::Test {
 protected:
  // The channels go first, so that whatever their destruction does at the host is still counted by
  // the check of the closes. All of this runs before the members are destroyed, so the mounts are
  // gone when the temporary directory's own destructor runs.
  void TearDown() override {
    channels_.reset();
    EXPECT_EQ(host_.closesOfHandlesNotOpen(), 0) << "a close of a handle that is not open";
    EXPECT_EQ(locator_.otherDrives, 0);
    // Undone in reverse order, as a later mount may lie on an earlier one. MNT_DETACH takes a
    // mount out of the tree even while something still uses it.
    for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
  }

  // Built at the first call, so a test can prepare the host and the locator before the channels
  // exist. Later calls give the same object, with its open channels.
  FileChannels& channels() {
    if (!channels_) channels_ = std::make_unique<FileChannels>(host_, drives_, locator_);
    return *channels_;
  }

  // Gives the host's path: the name needs "/" and the exact upper-case spelling on disk, unlike
  // the DOS paths handed to the channels.
  std::string path(const std::string& name) const { return root_ + "/" + name; }

  // Writes past host_, so preparing a file adds nothing to the recorded calls. A failed ASSERT
  // leaves this helper only; the test itself goes on.
  void writeFile(const std::string& name, const std::string& bytes) {
    std::ofstream out(path(name), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << name;
  }

  // A missing file reads as "", the same as an empty one. Where that difference matters, a test
  // asks exists() too.
  std::string readFile(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
  }

  bool exists(const std::string& name) const { return fs::exists(path(name)); }

  // Mounts a file system on a new directory under the root; false when the host refuses
  // (not root, no mount permission in the container).
  bool mountOn(const std::string& name, const char* type, const char* source, unsigned long flags,
               const char* options) {
    fs::create_directories(path(name));
    // The caller can still read errno after a refusal. The new directory stays in that case, but
    // no mount is recorded.
    if (::mount(source, path(name).c_str(), type, flags, options) != 0) return false;
    // Just the mounts that succeeded are kept, in their order, for TearDown to undo.
    mounts_.push_back(path(name));
    return true;
  }

  // The order of these members matters: root_ is made from temp_, and locator_ from host_ and
  // root_, so each must come after what it uses. channels_ follows the three objects it is built
  // on and is therefore destroyed before them.
  RecordingFiles host_;
  TempDirectory temp_;
  // Open to all: a child that gives up root's privileges must reach its files.
  std::string root_ = [this] {
    ::chmod(temp_.path().c_str(), 0755);
    return temp_.string();
  }();
  testing::FakeDrives drives_;
  testing::FakeLocator locator_{host_, root_};
  std::unique_ptr<FileChannels> channels_;
  std::vector<std::string> mounts_;
};

// The reads go to the channel's reader, which takes the file 512 bytes at a time; at the end
// the channel stays open, every read fails with kInputPastEndOfFile and the host is asked no more.
TEST_F(ChannelsTest, InputIsFetched512BytesAtATimeAndTheEndKeepsTheChannel) {
  writeFile("BIG.TXT", std::string(1300, 'a') + "\r\n");
  channels().openInput(1, "BIG.TXT");
  EXPECT_EQ(readLine(channels(), 1), std::string(1300, 'a'));
  EXPECT_TRUE(channels().atEnd(1));
  EXPECT_EQ(errorOf([&] { readLine(channels(), 1); }), kInputPastEndOfFile);
  EXPECT_EQ(errorOf([&] { channels().readTextItem(1); }), kInputPastEndOfFile);
  EXPECT_EQ(errorOf([&] { channels().readNumberItem(1); }), kInputPastEndOfFile);
  EXPECT_TRUE(channels().isOpen(1));
  // The 1302 bytes come as 512, 512 and 278, and the fourth request finds the end. The three
  // refused reads above add no fifth.
  EXPECT_EQ(host_.sizes(HostOp::kRead), (std::vector<std::size_t>{512, 512, 512, 512}));
  channels().close(1);
}

// ---------------------------------------------------------------------------------------------
// Check orders

TEST_F(ChannelsTest, ReadsCheckTheChannelThenItsMode) {
  writeFile("IN.TXT", "x\r\n");
  channels().openOutput(2, "OUT.TXT");
  // The first four numbers lie outside 1 to 255. Channel 3 is a valid number that is not open, and
  // it gets the same code.
  for (int bad : {0, -1, 256, 1000, 3}) {
    EXPECT_EQ(errorOf([&] { readLine(channels(), bad); }), kBadFileNameOrNumber) << bad;
    EXPECT_EQ(errorOf([&] { channels().readTextItem(bad); }), kBadFileNameOrNumber) << bad;
    EXPECT_EQ(errorOf([&] { channels().readNumberItem(bad); }), kBadFileNameOrNumber) << bad;
    EXPECT_EQ(errorOf([&] { channels().atEnd(bad); }), kBadFileNameOrNumber) << bad;
  }
  // On an output channel the reads report the end of the input, while atEnd reports the wrong
  // mode. The two codes must stay apart.
  EXPECT_EQ(errorOf([&] { readLine(channels(), 2); }), kInputPastEndOfFile);
  EXPECT_EQ(errorOf([&] { channels().readTextItem(2); }), kInputPastEndOfFile);
  EXPECT_EQ(errorOf([&] { channels().readNumberItem(2); }), kInputPastEndOfFile);
  EXPECT_EQ(errorOf([&] { channels().atEnd(2); }), kBadFileMode);
  channels().closeAll();
}

TEST_F(ChannelsTest, WritesCheckTheChannelThenItsMode) {
  writeFile("IN.TXT", "x\r\n");
  channels().openInput(1, "IN.TXT");
  // Channel 2 is a valid number here but not open yet; it is opened further down, where
  // checkOutput then accepts it.
  for (int bad : {0, -1, 256, 2}) {
    EXPECT_EQ(errorOf([&] { channels().writeLine(bad, "x"); }), kBadFileNameOrNumber) << bad;
    EXPECT_EQ(errorOf([&] { channels().checkOutput(bad); }), kBadFileNameOrNumber) << bad;
  }
  EXPECT_EQ(errorOf([&] { channels().writeLine(1, "x"); }), kBadFileMode);
  EXPECT_EQ(errorOf([&] { channels().checkOutput(1); }), kBadFileMode);
  EXPECT_EQ(readLine(channels(), 1), "x");  // the checks touched nothing
  channels().openOutput(2, "OUT.TXT");
  // errorOf gives kNoError when the call ends without an error.
  EXPECT_EQ(errorOf([&] { channels().checkOutput(2); }), kNoError);
  channels().closeAll();
}

TEST_F(ChannelsTest, OpenChecksComeInTheirOrder) {
  writeFile("IN.TXT", "x");
  // A number above 255 before the empty path, the empty path before channel 0.
  EXPECT_EQ(errorOf([&] { channels().openInput(256, ""); }), kBadFileNameOrNumber);
  EXPECT_EQ(errorOf([&] { channels().openInput(0, ""); }), kBadFileNameOrNumber);
  // PIPE: and the resolution of the path before channel 0 and before an open channel.
  EXPECT_EQ(errorOf([&] { channels().openInput(0, "PIPE:"); }), kFeatureRemoved);
  EXPECT_EQ(errorOf([&] { channels().openOutput(0, "pipe:x"); }), kFeatureRemoved);
  // The code for the unknown drive wins over the one for channel 0, which shows that the path is
  // resolved first.
  EXPECT_EQ(errorOf([&] { channels().openInput(0, "Z:IN.TXT"); }), kDeviceUnavailable);
  // Channel 0, before the host opens anything.
  EXPECT_EQ(errorOf([&] { channels().openInput(0, "IN.TXT"); }), kBadFileNameOrNumber);
  EXPECT_EQ(errorOf([&] { channels().openOutput(0, "NEW.TXT"); }), kBadFileNameOrNumber);
  EXPECT_FALSE(exists("NEW.TXT"));
  // An open channel, before the full path is looked at or the file opened.
  channels().openInput(1, "IN.TXT");
  // MISSING.TXT would give kFileNotFound if it were looked up, so this code shows that the
  // channel's own state is tested before the file.
  EXPECT_EQ(errorOf([&] { channels().openInput(1, "MISSING.TXT"); }), kFileAlreadyOpen);
  EXPECT_EQ(errorOf([&] { channels().openOutput(1, "NEW.TXT"); }), kFileAlreadyOpen);
  EXPECT_FALSE(exists("NEW.TXT"));
  // The full path open on another channel, before the host opens the file: the open listing
  // is never opened for output, not even in place.
  const int opensBefore = host_.count(HostOp::kOpenWrite) + host_.count(HostOp::kCreateExclusive);
  // Another spelling of C:\IN.TXT, which channel 1 has open. The count of opens must stay the
  // same, as the comparison of full paths alone has to refuse it.
  EXPECT_EQ(errorOf([&] { channels().openOutput(2, "c:\\in.txt"); }), kFileAlreadyOpen);
  EXPECT_EQ(host_.count(HostOp::kOpenWrite) + host_.count(HostOp::kCreateExclusive), opensBefore);
  EXPECT_EQ(readFile("IN.TXT"), "x");
  channels().closeAll();
}

// ---------------------------------------------------------------------------------------------
// Writing

TEST_F(ChannelsTest, WriteLineWritesTheBytesAndCrLf) {
  channels().openOutput(2, "OUT.TXT");
  channels().writeLine(2, "");
  // The length is given because the text holds a zero byte, where a plain literal would end. In a
  // disk file 0x1A and the zero byte are written like other bytes; the screen and null devices
  // leave 0x1A out.
  channels().writeLine(2, std::string("ctl\x01\x1A\t\0z", 8));
  const std::string thousand(1000, 'k');
  channels().writeLine(2, thousand);
  channels().close(2);
  EXPECT_EQ(printable(readFile("OUT.TXT")),
            printable("\r\n" + std::string("ctl\x01\x1A\t\0z", 8) + "\r\n" + thousand + "\r\n"));
}

TEST_F(ChannelsTest, ANewFileCostsTheHostOpenWriteAndCloseOnly) {
  channels().openOutput(2, "DEMO.EXD");
  for (int i = 0; i < 5; ++i) channels().writeLine(2, "a description line");
  channels().close(2);
  // Five lines of 18 + 2 bytes make 100, which fit in the buffer and go out in one write at the
  // close. A file just created needs no cut, so no kTruncate appears.
  EXPECT_EQ(host_.ops(),
            (std::vector<HostOp>{HostOp::kCreateExclusive, HostOp::kWrite, HostOp::kClose}));
  EXPECT_EQ(readFile("DEMO.EXD").size(), 5u * 20u);
}

TEST_F(ChannelsTest, OutputReachesTheHostIn512BytePiecesAndALargeRestInOne) {
  channels().openOutput(2, "OUT.TXT");
  channels().writeLine(2, std::string(200, 'a'));
  channels().writeLine(2, std::string(200, 'b'));
  // Nothing is written out at the end of writeLine.
  EXPECT_TRUE(host_.sizes(HostOp::kWrite).empty());
  channels().writeLine(2, std::string(200, 'c'));
  // Three lines of 202 bytes make 606: one piece of 512 goes out and 94 bytes wait.
  EXPECT_EQ(host_.sizes(HostOp::kWrite), std::vector<std::size_t>{512});
  // 94 wait; 418 more fill the buffer; it is written out and the rest of 1582 goes at once.
  channels().writeLine(2, std::string(2000, 'd'));
  EXPECT_EQ(host_.sizes(HostOp::kWrite), (std::vector<std::size_t>{512, 512, 1582}));
  // A rest below 512 is copied: the 1000 bytes give one piece of 512 and 490 wait.
  channels().writeLine(2, std::string(1000, 'e'));
  // The CR LF of the long line was still waiting, so 510 of the 1000 bytes fill the piece and 490
  // are left.
  EXPECT_EQ(host_.sizes(HostOp::kWrite), (std::vector<std::size_t>{512, 512, 1582, 512}));
  channels().close(2);
  // The close writes the 490 bytes and their CR LF, 492 in all.
  EXPECT_EQ(host_.sizes(HostOp::kWrite), (std::vector<std::size_t>{512, 512, 1582, 512, 492}));
  std::string expected = std::string(200, 'a') + "\r\n" + std::string(200, 'b') + "\r\n" +
                         std::string(200, 'c') + "\r\n" + std::string(2000, 'd') + "\r\n" +
                         std::string(1000, 'e') + "\r\n";
  EXPECT_EQ(readFile("OUT.TXT"), expected);
}

TEST_F(ChannelsTest, AnExistingFileIsEmptiedAtItsFirstWriteOutNotAtOpen) {
  // Much longer than the text that replaces it, so a cut that did not happen would show as old
  // bytes after the new line.
  writeFile("OLD.TXT", std::string(3000, 'o'));
  channels().openOutput(2, "old.txt");
  EXPECT_EQ(readFile("OLD.TXT").size(), 3000u);  // opened in place
  channels().writeLine(2, "new");
  EXPECT_EQ(readFile("OLD.TXT").size(), 3000u);  // still waiting in the buffer
  channels().close(2);
  EXPECT_EQ(readFile("OLD.TXT"), "new\r\n");
  // The cut is made once for the whole time the channel is open, not at each write-out.
  EXPECT_EQ(host_.count(HostOp::kTruncate), 1);
}

TEST_F(ChannelsTest, OpenOutputAndCloseLeaveAnExistingFileEmpty) {
  writeFile("OLD.TXT", "old content\r\n");
  channels().openOutput(2, "OLD.TXT");
  // Nothing waits in the buffer, yet the close must still make the cut that the open put off.
  // Otherwise the old content would survive an open for output.
  channels().close(2);
  EXPECT_EQ(readFile("OLD.TXT"), "");
  channels().openOutput(2, "NEW.TXT");
  channels().close(2);
  // Needed beside the next check, since readFile gives "" for a missing file as well.
  EXPECT_TRUE(exists("NEW.TXT"));
  EXPECT_EQ(readFile("NEW.TXT"), "");
}

TEST_F(ChannelsTest, ACreatedFileGetsTheUpperCaseNameOfItsFullPath) {
  fs::create_directories(path("DESC"));
  channels().openOutput(2, "c:\\desc\\Demo.Exd");
  channels().writeLine(2, "x");
  channels().close(2);
  // Read back by the exact upper-case name, which a case-sensitive host finds only if the file was
  // created under it.
  EXPECT_EQ(readFile("DESC/DEMO.EXD"), "x\r\n");
}

TEST_F(ChannelsTest, CloseOfAChannelThatIsNotOpenDoesNothing) {
  channels().close(1);
  channels().close(0);
  // Close accepts numbers outside the range too, where a read or a write would give
  // kBadFileNameOrNumber.
  channels().close(300);
  channels().close(-4);
  channels().closeAll();
  // Not even one host call was made.
  EXPECT_TRUE(host_.trace().empty());
}

TEST_F(ChannelsTest, AChannelNumberIsFreeAgainAfterClose) {
  writeFile("A.TXT", "a\r\n");
  channels().openInput(1, "A.TXT");
  channels().close(1);
  // The same number and the same path at once: neither may still count as open from the input that
  // was just closed.
  channels().openOutput(1, "A.TXT");
  channels().writeLine(1, "b");
  channels().close(1);
  channels().openInput(1, "A.TXT");
  EXPECT_EQ(readLine(channels(), 1), "b");
  channels().closeAll();
  EXPECT_FALSE(channels().isOpen(1));
  EXPECT_TRUE(host_.openHandles().empty());
}

TEST_F(ChannelsTest, ChannelsAreIndependent) {
  writeFile("IN.TXT", "l1\r\nl2\r\n");
  channels().openInput(1, "IN.TXT");
  channels().openOutput(2, "OUT1.TXT");
  // 255 is the highest channel number.
  channels().openOutput(255, "OUT2.TXT");
  channels().writeLine(2, readLine(channels(), 1));
  channels().writeLine(255, readLine(channels(), 1));
  channels().close(2);
  // Closing one channel writes out and releases that one alone; the others keep their buffers and
  // handles.
  EXPECT_TRUE(channels().isOpen(1));
  EXPECT_TRUE(channels().isOpen(255));
  channels().closeAll();
  EXPECT_EQ(readFile("OUT1.TXT"), "l1\r\n");
  EXPECT_EQ(readFile("OUT2.TXT"), "l2\r\n");
}

// ---------------------------------------------------------------------------------------------
// Files already open (55)

TEST_F(ChannelsTest, TheFullPathOfAnOpenInputCannotBeOpenedForOutput) {
  fs::create_directories(path("LISTS"));
  writeFile("LISTS/DIR1.LST", "entry\r\n");
  channels().openInput(1, "C:\\LISTS\\DIR1.LST");
  // A relative path, another case and a path without its drive lead to the same full path, as C:
  // is the current drive and its root the current directory.
  for (const char* same : {"lists\\dir1.lst", "c:\\Lists\\Dir1.Lst", "\\LISTS\\DIR1.LST"}) {
    EXPECT_EQ(errorOf([&] { channels().openOutput(2, same); }), kFileAlreadyOpen) << same;
  }
  EXPECT_FALSE(channels().isOpen(2));
  EXPECT_EQ(readFile("LISTS/DIR1.LST"), "entry\r\n");
  // Several inputs may read one file.
  channels().openInput(2, "lists\\dir1.lst");
  channels().openInput(3, "C:\\LISTS\\DIR1.LST");
  // Every channel has its own handle and position, so each of the three gets the first line.
  EXPECT_EQ(readLine(channels(), 2), "entry");
  EXPECT_EQ(readLine(channels(), 3), "entry");
  EXPECT_EQ(readLine(channels(), 1), "entry");
  channels().closeAll();
}

TEST_F(ChannelsTest, TheFullPathOfAnOpenOutputCannotBeOpenedAgain) {
  channels().openOutput(2, "OUT.TXT");
  // An open output excludes both modes on its path, while an open input excludes only output.
  EXPECT_EQ(errorOf([&] { channels().openOutput(3, "out.txt"); }), kFileAlreadyOpen);
  EXPECT_EQ(errorOf([&] { channels().openInput(1, "OUT.TXT"); }), kFileAlreadyOpen);
  channels().closeAll();
  EXPECT_TRUE(host_.openHandles().empty());
}

TEST_F(ChannelsTest, AHardLinkOrSymlinkToTheOpenListingCountsAsOpen) {
  writeFile("LISTING.TXT", "the listing\r\n");
  ASSERT_EQ(::link(path("LISTING.TXT").c_str(), path("HARD.TXT").c_str()), 0);
  ASSERT_EQ(::symlink(path("LISTING.TXT").c_str(), path("SOFT.TXT").c_str()), 0);
  // LINKDIR leads back to the root, so LINKDIR\LISTING.TXT is a different full path to the same
  // file. Comparing paths cannot find it; comparing the files' identities does.
  ASSERT_EQ(::symlink(path("").c_str(), path("LINKDIR").c_str()), 0);
  channels().openInput(1, "LISTING.TXT");
  // A file that is itself a symbolic link is never opened for output at all.
  const std::pair<const char*, ErrorCode> aliases[] = {
      {"HARD.TXT", kFileAlreadyOpen},
      {"LINKDIR\\LISTING.TXT", kFileAlreadyOpen},
      {"SOFT.TXT", kPathFileAccessError},
  };
  for (const auto& [alias, code] : aliases) {
    EXPECT_EQ(errorOf([&] { channels().openOutput(2, alias); }), code) << alias;
    EXPECT_FALSE(channels().isOpen(2));
  }
  EXPECT_EQ(readFile("LISTING.TXT"), "the listing\r\n");
  EXPECT_EQ(host_.openHandles().size(), 1u);  // the handles of the refused opens are closed
  // The alias may be opened at the host before it is recognised, which harms nothing because the
  // cut waits for the first write-out. A cut at the open would already have emptied the listing.
  EXPECT_EQ(host_.count(HostOp::kTruncate), 0);
  // Inputs through the links are fine.
  channels().openInput(2, "HARD.TXT");
  // The refusal of symbolic links holds for output alone.
  channels().openInput(3, "SOFT.TXT");
  EXPECT_EQ(readLine(channels(), 3), "the listing");
  channels().closeAll();
}

TEST_F(ChannelsTest, ALinkToAnOpenOutputCountsAsOpenAndItsIdentityIsFetchedWhenNeeded) {
  channels().openOutput(2, "OUT.TXT");  // created: its identity is not asked for
  // A file that was just created cannot be one that another channel already has open, so the
  // question is put off until a later open has something to compare.
  EXPECT_EQ(host_.count(HostOp::kIdentify), 0);
  ASSERT_EQ(::link(path("OUT.TXT").c_str(), path("ALIAS.TXT").c_str()), 0);
  const int identifiesBefore = host_.count(HostOp::kIdentify);
  EXPECT_EQ(errorOf([&] { channels().openInput(1, "ALIAS.TXT"); }), kFileAlreadyOpen);
  // One for the new file (the locator's), one for channel 2, fetched now.
  EXPECT_EQ(host_.count(HostOp::kIdentify), identifiesBefore + 2);
  // Channel 2's identity is known by now, so this refusal costs one request, for the file being
  // opened, where the one before cost two.
  EXPECT_EQ(errorOf([&] { channels().openOutput(3, "ALIAS.TXT"); }), kFileAlreadyOpen);
  EXPECT_EQ(host_.count(HostOp::kIdentify), identifiesBefore + 3);  // channel 2's is kept
  channels().writeLine(2, "kept");
  channels().closeAll();
  EXPECT_EQ(readFile("OUT.TXT"), "kept\r\n");
  EXPECT_TRUE(host_.openHandles().empty());
}

TEST_F(ChannelsTest, TheIdentityIsAskedForWhenTheLocatorDoesNotGiveIt) {
  // With this off the channels have to ask the host themselves, and a hard link must be found all
  // the same.
  locator_.reportIdentity = false;
  writeFile("LISTING.TXT", "l\r\n");
  ASSERT_EQ(::link(path("LISTING.TXT").c_str(), path("HARD.TXT").c_str()), 0);
  channels().openInput(1, "LISTING.TXT");
  // Asked at once for an existing file, unlike a created one, where it waits until it is needed.
  EXPECT_EQ(host_.count(HostOp::kIdentify), 1);
  EXPECT_EQ(errorOf([&] { channels().openOutput(2, "HARD.TXT"); }), kFileAlreadyOpen);
  EXPECT_EQ(readFile("LISTING.TXT"), "l\r\n");
  channels().closeAll();
}

TEST_F(ChannelsTest, AnInputNextToAnotherInputOrAnotherFileIsNoConflict) {
  writeFile("A.TXT", "a\r\n");
  writeFile("B.TXT", "b\r\n");
  channels().openInput(1, "A.TXT");
  // The identities are compared and differ, so the open goes through and the file is replaced as
  // usual.
  channels().openOutput(2, "B.TXT");  // an existing file, its identity compared with A's
  channels().writeLine(2, "new b");
  channels().closeAll();
  EXPECT_EQ(readFile("A.TXT"), "a\r\n");
  EXPECT_EQ(readFile("B.TXT"), "new b\r\n");
}

// ---------------------------------------------------------------------------------------------
// Host refusals at the open

TEST_F(ChannelsTest, MissingFileMissingDirectoryAndDirectory) {
  fs::create_directories(path("DIR"));
  writeFile("FILE.TXT", "f");
  // For input the missing part decides the code: the file itself gives kFileNotFound, a directory
  // on the way kPathNotFound. An output would create the missing file, so there just the directory
  // can be missing.
  EXPECT_EQ(errorOf([&] { channels().openInput(1, "MISSING.TXT"); }), kFileNotFound);
  EXPECT_EQ(errorOf([&] { channels().openInput(1, "NODIR\\X.TXT"); }), kPathNotFound);
  EXPECT_EQ(errorOf([&] { channels().openOutput(2, "NODIR\\X.TXT"); }), kPathNotFound);
  // A plain file in the place of a directory counts as a missing path, not as a missing file.
  EXPECT_EQ(errorOf([&] { channels().openInput(1, "FILE.TXT\\X.TXT"); }), kPathNotFound);
  EXPECT_EQ(errorOf([&] { channels().openOutput(2, "FILE.TXT\\X.TXT"); }), kPathNotFound);
  EXPECT_EQ(errorOf([&] { channels().openInput(1, "DIR"); }), kPathFileAccessError);
  EXPECT_EQ(errorOf([&] { channels().openOutput(2, "DIR"); }), kPathFileAccessError);
  EXPECT_FALSE(channels().isOpen(1));
  EXPECT_FALSE(channels().isOpen(2));
  // None of the refused opens may leave a handle behind.
  EXPECT_TRUE(host_.openHandles().empty());
}

// Linux opens a directory for reading; a locator that lets it through leaves the refusal to the
// first read, with the same 75.
TEST_F(ChannelsTest, ADirectoryLetThroughFailsWithPathFileAccessErrorAtTheFirstRead) {
  fs::create_directories(path("DIR"));
  locator_.refuseDirectories = false;
  // The open itself succeeds here, so the channel is open and has to be closed at the end.
  channels().openInput(1, "DIR");
  EXPECT_EQ(errorOf([&] { readLine(channels(), 1); }), kPathFileAccessError);
  // atEnd has to read in order to answer, so it meets the same refusal as readLine.
  EXPECT_EQ(errorOf([&] { channels().atEnd(1); }), kPathFileAccessError);
  channels().close(1);
}

TEST_F(ChannelsTest, PermissionRefusedGives75) {
  writeFile("SECRET.TXT", "s");
  ::chmod(path("SECRET.TXT").c_str(), 0);
  // Root passes the permission bits; a child process that gives its privileges up does not.
  auto openAsNobody = [&] {
    // The group goes first, because a process that has given up root may no longer change it. Exit
    // code 99 tells a failure to drop the privileges from a wrong error code.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) std::_Exit(99);
    const ErrorCode in = errorOf([&] { channels().openInput(1, "SECRET.TXT"); });
    const ErrorCode out = errorOf([&] { channels().openOutput(2, "SECRET.TXT"); });
    // _Exit runs no destructors, so the child does not take down the temporary directory that the
    // parent still uses. On a mismatch the exit status is 100 plus the input's code.
    std::_Exit(
        in == kPathFileAccessError && out == kPathFileAccessError ? 0 : 100 + static_cast<int>(in));
  };
  // EXPECT_EXIT runs the call in a child process, so the privileges given up there stay intact for
  // the other tests.
  EXPECT_EXIT(openAsNobody(), ::testing::ExitedWithCode(0), "");
}

TEST_F(ChannelsTest, AReadOnlyMediumGives70) {
  fs::create_directories(path("RO"));
  writeFile("RO/OLD.TXT", "old");
  // The directory is first bound onto itself, as a bind mount takes the read-only flag only in a
  // second call that remounts it. If just the second call fails, the first mount is already
  // recorded and TearDown removes it.
  if (!mountOn("RO", nullptr, path("RO").c_str(), MS_BIND, nullptr) ||
      ::mount(nullptr, path("RO").c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) !=
          0) {
    GTEST_SKIP() << "no read-only bind mount here (needs root): " << std::strerror(errno);
  }
  // Writing over an existing file and creating a new one are refused with the same code, while
  // input from the medium works.
  EXPECT_EQ(errorOf([&] { channels().openOutput(2, "RO\\OLD.TXT"); }), kPermissionDenied);
  EXPECT_EQ(errorOf([&] { channels().openOutput(2, "RO\\NEW.TXT"); }), kPermissionDenied);
  channels().openInput(1, "RO\\OLD.TXT");
  EXPECT_EQ(readLine(channels(), 1), "old");
  channels().closeAll();
}

TEST_F(ChannelsTest, NoFileHandleLeftGives67) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' own checks need file handles in a process that has none left";
#endif
  writeFile("IN.TXT", "x");
  auto openUntilNoHandleIsLeft = [&] {
    struct rlimit limit;
    // Applies to the child process alone. Its standard streams and other open files count towards
    // the 16, so the handles run out after a few channels.
    limit.rlim_cur = limit.rlim_max = 16;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) std::_Exit(99);
    for (int n = 1; n <= 255; ++n) {
      const ErrorCode code = errorOf([&] { channels().openInput(n, "IN.TXT"); });
      // The first refusal ends the loop. It must be kTooManyFiles and come after at least one
      // successful open, or the exit status carries the code that came instead.
      if (code != kNoError) std::_Exit(code == kTooManyFiles && n > 1 ? 0 : static_cast<int>(code));
    }
    // Reached only if all 255 opens succeeded, which the limit should have prevented.
    std::_Exit(98);
  };
  EXPECT_EXIT(openUntilNoHandleIsLeft(), ::testing::ExitedWithCode(0), "");
}

// A host error at the open and the codes it must give, one for input and one for output.
struct OpenRefusalCase {
  HostError error;
  ErrorCode input;
  ErrorCode output;
};

class OpenRefusalTest : public ChannelsTest,
                        public ::testing::WithParamInterface<OpenRefusalCase> {};

TEST_P(OpenRefusalTest, MapsOntoTheCodeOfTheOpen) {
  const OpenRefusalCase& c = GetParam();
  writeFile("IN.TXT", "x");
  // All ways of opening are refused, so the test need not know which of them a given path and mode
  // lead to.
  for (HostOp open :
       {HostOp::kOpenRead, HostOp::kOpenWrite, HostOp::kCreateExclusive, HostOp::kOpenStandard}) {
    host_.refuse(open, c.error);
  }
  EXPECT_EQ(errorOf([&] { channels().openInput(1, "IN.TXT"); }), c.input);
  // OUT.TXT does not exist and IN.TXT does. Creating a file and opening one in place must report
  // the same code.
  EXPECT_EQ(errorOf([&] { channels().openOutput(2, "OUT.TXT"); }), c.output);
  EXPECT_EQ(errorOf([&] { channels().openOutput(2, "IN.TXT"); }), c.output);
  EXPECT_FALSE(channels().isOpen(1));
  EXPECT_FALSE(channels().isOpen(2));
  EXPECT_EQ(readFile("IN.TXT"), "x");
}

// The two codes differ in four rows. kNotFound gives kPathNotFound for output, which creates a
// missing file. kNoSpace, kExists and kOther give kFileNotFound for input and kTooManyFiles for
// output.
INSTANTIATE_TEST_SUITE_P(
    HostErrors, OpenRefusalTest,
    ::testing::Values(
        OpenRefusalCase{HostError::kNotFound, kFileNotFound, kPathNotFound},
        OpenRefusalCase{HostError::kNotDirectory, kPathNotFound, kPathNotFound},
        OpenRefusalCase{HostError::kIsDirectory, kPathFileAccessError, kPathFileAccessError},
        OpenRefusalCase{HostError::kAccessDenied, kPathFileAccessError, kPathFileAccessError},
        OpenRefusalCase{HostError::kTooManyFiles, kTooManyFiles, kTooManyFiles},
        OpenRefusalCase{HostError::kReadOnly, kPermissionDenied, kPermissionDenied},
        OpenRefusalCase{HostError::kNoSpace, kFileNotFound, kTooManyFiles},
        OpenRefusalCase{HostError::kLocked, kPermissionDenied, kPermissionDenied},
        OpenRefusalCase{HostError::kExists, kFileNotFound, kTooManyFiles},
        OpenRefusalCase{HostError::kNoMemory, kOutOfMemory, kOutOfMemory},
        OpenRefusalCase{HostError::kIoError, kDeviceIoError, kDeviceIoError},
        OpenRefusalCase{HostError::kOther, kFileNotFound, kTooManyFiles}));

TEST_F(ChannelsTest, NoMemoryForTheChannelRecordGivesOutOfMemoryAndTheHandleIsClosed) {
  writeFile("IN.TXT", "x");
  // Builds the FileChannels object now, so that the failure set next meets the open and not this
  // allocation.
  channels();
  testing::failAllocationOfAtLeast(512);  // the record with its buffer
  EXPECT_EQ(errorOf([&] { channels().openInput(1, "IN.TXT"); }), kOutOfMemory);
  // Ends the failing, so the open further down can succeed.
  testing::failAllocationOfAtLeast(0);
  EXPECT_FALSE(channels().isOpen(1));
  EXPECT_TRUE(host_.openHandles().empty());
  // The refused open left neither the channel number nor the path marked as open.
  channels().openInput(1, "IN.TXT");
  EXPECT_EQ(readLine(channels(), 1), "x");
  channels().close(1);
}

// ---------------------------------------------------------------------------------------------
// Named devices and character devices

TEST_F(ChannelsTest, NamedDevices) {
  // Device names match in either case, and text after the colon does not change the result.
  for (const char* unavailable : {"COM1:", "com2:", "LPT1:", "lpt2:x", "LPT3:"}) {
    EXPECT_EQ(errorOf([&] { channels().openInput(1, unavailable); }), kDeviceUnavailable)
        << unavailable;
    EXPECT_EQ(errorOf([&] { channels().openOutput(2, unavailable); }), kDeviceUnavailable)
        << unavailable;
  }
  EXPECT_EQ(errorOf([&] { channels().openInput(1, "PIPE:"); }), kFeatureRemoved);
  // The keyboard cannot be written and the screen cannot be read, so the name is known but the
  // mode is wrong.
  EXPECT_EQ(errorOf([&] { channels().openOutput(2, "kybd:"); }), kBadFileMode);
  EXPECT_EQ(errorOf([&] { channels().openInput(1, "SCRN:"); }), kBadFileMode);
  EXPECT_EQ(errorOf([&] { channels().openInput(0, "KYBD:"); }), kBadFileNameOrNumber);
  // Up to here the names alone decided, without one host call.
  EXPECT_TRUE(host_.trace().empty());
  // Not devices: a fifth character other than ":", a short path, another word (a file name
  // with a ":", which path resolution refuses).
  for (const char* file : {"CONSOLE", "LPT1", "SCRN"}) {
    EXPECT_EQ(errorOf([&] { channels().openInput(1, file); }), kFileNotFound) << file;
  }
  for (const char* file : {"COM3:", "KYBDX:"}) {
    const ErrorCode code = errorOf([&] { channels().openInput(1, file); });
    // Both codes are accepted, as they depend on how path resolution treats the colon.
    EXPECT_TRUE(code == kFileNotFound || code == kBadFileName)
        << file << " gave " << ::testing::PrintToString(code);
  }
}

TEST_F(ChannelsTest, KeyboardAndConsoleReadStandardInputAsACharacterDevice) {
  // The literal is split because the B after \x1A is a hex digit and would be taken into the
  // escape. The length of 8 keeps the zero byte.
  writeFile("STDIN.TXT", std::string("A\x1A"
                                     "B\r\nC\0D",
                                     8));
  host_.redirectStandard(0, path("STDIN.TXT"));
  channels().openInput(1, "kybd:");
  EXPECT_EQ(printable(readLine(channels(), 1)), printable("A\x1A"
                                                          "B"));  // the end mark is data
  EXPECT_FALSE(channels().atEnd(1));
  // The zero byte between C and D is dropped from the line.
  EXPECT_EQ(readLine(channels(), 1), "CD");
  EXPECT_TRUE(channels().atEnd(1));
  // A disk file is asked for 512 bytes at a time, a character device for one.
  for (std::size_t size : host_.sizes(HostOp::kRead)) EXPECT_EQ(size, 1u);
  // A device channel takes no part in the comparison of full paths.
  channels().openInput(2, "CONS:whatever");
  channels().closeAll();
  // A channel on a standard stream gives its handle back at the close like any other.
  EXPECT_TRUE(host_.openHandles().empty());
}

TEST_F(ChannelsTest, ScreenAndConsoleWriteStandardOutputAtTheEndOfEveryLine) {
  writeFile("STDOUT.TXT", "");
  host_.redirectStandard(1, path("STDOUT.TXT"));
  channels().openOutput(2, "SCRN:");
  // The line goes out at once, without waiting for a full buffer or a close. The literal is split
  // because c is a hex digit too.
  channels().writeLine(2,
                       "ab\x1A"
                       "c");
  EXPECT_EQ(printable(readFile("STDOUT.TXT")), printable("abc\r\n"));  // 0x1A never sent
  // Longer than the 512 bytes of a disk buffer, and still complete in the file when writeLine
  // returns.
  channels().writeLine(2, std::string(600, 'z'));
  EXPECT_EQ(readFile("STDOUT.TXT"), "abc\r\n" + std::string(600, 'z') + "\r\n");
  EXPECT_EQ(host_.count(HostOp::kTruncate), 0);
  // Closed without a line written. For an existing disk file that would mean a cut to nothing; on
  // standard output it would wipe what is already there.
  channels().openOutput(3, "CONS:");
  channels().closeAll();
  EXPECT_EQ(host_.count(HostOp::kTruncate), 0);
}

TEST_F(ChannelsTest, WithAConsoleTheScreenDevicesWriteItAndNotStandardOutput) {
  writeFile("STDOUT.TXT", "");
  host_.redirectStandard(1, path("STDOUT.TXT"));
  testing::RecordingConsole console;
  // A separate object, as the fixture's own has no console. It is declared after the console it
  // points to and so is destroyed before it.
  FileChannels withConsole(host_, drives_, locator_, &console);
  withConsole.openOutput(2, "SCRN:");
  withConsole.writeLine(2,
                        "ab\x1A"
                        "c");
  EXPECT_EQ(printable(console.written), printable("abc\r\n"));  // 0x1A never sent
  withConsole.openOutput(3, "CONS:");
  // Channels 2 and 3 write to the one console, so their lines follow each other in the order of
  // the calls.
  withConsole.writeLine(3, std::string(600, 'z'));
  EXPECT_EQ(console.written, "abc\r\n" + std::string(600, 'z') + "\r\n");
  // Reading the console is still reading standard input.
  host_.redirectStandard(0, "/dev/null");
  withConsole.openInput(1, "CONS:");
  EXPECT_TRUE(withConsole.atEnd(1));
  withConsole.closeAll();
  // The redirected standard output got nothing, though its handle was available.
  EXPECT_EQ(readFile("STDOUT.TXT"), "");
  EXPECT_TRUE(host_.openHandles().empty());
}

TEST_F(ChannelsTest, TheNullDeviceIsACharacterDevice) {
  channels().openOutput(2, "NUL");
  // The last recorded call is the open just made, so its handle picks out the bytes that went to
  // this channel.
  const int handle = host_.trace().back().handle;
  channels().writeLine(2,
                       "ab\x1A"
                       "c");
  // A 1-byte buffer, written out when full and at the end of the line; 0x1A never sent.
  EXPECT_EQ(host_.sizes(HostOp::kWrite), (std::vector<std::size_t>{1, 1, 1, 1, 1}));
  EXPECT_EQ(printable(host_.bytesWritten(handle)), printable("abc\r\n"));
  // A long run of 0x1A between other bytes, and a rest longer than a disk buffer: the marks must
  // be left out on these paths too.
  channels().writeLine(2,
                       std::string("x") + std::string(700, '\x1A') + "y" + std::string(600, 'w'));
  EXPECT_EQ(host_.bytesWritten(handle).find('\x1A'), std::string::npos);
  EXPECT_EQ(host_.count(HostOp::kTruncate), 0);
  // Two channels on the null device through different full paths: no conflict.
  fs::create_directories(path("SUB"));
  // Both names lead to the same device. As identical files they would be refused with
  // kFileAlreadyOpen, so devices have to stay out of the comparison.
  channels().openOutput(3, "SUB\\NUL");
  // Input from it ends at once.
  channels().openInput(1, "C:\\OTHER\\NUL");
  // The directory OTHER was not created, yet the open succeeded: NUL names the device under any
  // directory.
  EXPECT_TRUE(channels().atEnd(1));
  EXPECT_EQ(errorOf([&] { readLine(channels(), 1); }), kInputPastEndOfFile);
  channels().closeAll();
  EXPECT_TRUE(host_.openHandles().empty());
}

// ---------------------------------------------------------------------------------------------
// Host refusals after the open

TEST_F(ChannelsTest, AShortWriteGives61AndRemovesTheChannelFirst) {
  channels().openOutput(2, "OUT.TXT");
  // 510 + 2 bytes fill the buffer exactly. A full buffer goes out when the next byte arrives, not
  // when it fills.
  channels().writeLine(2, std::string(510, 'a'));  // 512 wait
  channels().writeLine(2, "b");                    // the first piece goes out
  // The line b left 3 bytes waiting, and 507 + 2 more make 512 again.
  channels().writeLine(2, std::string(507, 'c'));  // 512 wait again
  // Of the 512 bytes the host takes 100: the 3 of line b and 97 c's, which is where the file ends
  // below.
  host_.shortenNextWrite(100);
  EXPECT_EQ(errorOf([&] { channels().writeLine(2, "d"); }), kDiskFull);
  EXPECT_FALSE(channels().isOpen(2));
  EXPECT_TRUE(host_.openHandles().empty());
  // The failing writeLine closed the handle itself, once. The later close and closeAll find no
  // channel and make no host call.
  EXPECT_EQ(host_.count(HostOp::kClose), 1);
  const int callsAfter = static_cast<int>(host_.trace().size());
  channels().close(2);  // nothing happens
  channels().closeAll();
  EXPECT_EQ(static_cast<int>(host_.trace().size()), callsAfter);
  EXPECT_EQ(errorOf([&] { channels().writeLine(2, "x"); }), kBadFileNameOrNumber);
  // What was written before stays.
  EXPECT_EQ(readFile("OUT.TXT"), std::string(510, 'a') + "\r\n" + "b\r\n" + std::string(97, 'c'));
}

TEST_F(ChannelsTest, NoSpaceAtAWriteOutGives61EvenAtClose) {
  channels().openOutput(2, "OUT.TXT");
  channels().writeLine(2, "waiting");
  // The 9 bytes are still in the buffer, so the close makes the first write and is the one to
  // report its failure.
  host_.failNext(HostOp::kWrite, HostError::kNoSpace);
  EXPECT_EQ(errorOf([&] { channels().close(2); }), kDiskFull);
  EXPECT_FALSE(channels().isOpen(2));
  EXPECT_TRUE(host_.openHandles().empty());
}

// A host error at a write-out and the code it must give while the channel stays open.
struct WriteRefusalCase {
  HostError error;
  ErrorCode code;
};

class WriteRefusalTest : public ChannelsTest,
                         public ::testing::WithParamInterface<WriteRefusalCase> {};

TEST_P(WriteRefusalTest, KeepsTheChannelOpenAndDropsTheBytesOfThatWriteOut) {
  // kNoSpace is not among the cases, as a full disk removes the channel instead of keeping it.
  const WriteRefusalCase& c = GetParam();
  channels().openOutput(2, "OUT.TXT");
  channels().writeLine(2, std::string(510, 'a'));
  host_.failNext(HostOp::kWrite, c.error);
  // The buffer holds 512 bytes, so this line forces the refused write-out before its own text is
  // stored. Both the waiting bytes and this line are lost.
  EXPECT_EQ(errorOf([&] { channels().writeLine(2, "b"); }), c.code);
  EXPECT_TRUE(channels().isOpen(2));
  channels().writeLine(2, "after");
  channels().close(2);
  // Had the refused bytes been kept for a second try, the a's would stand in front of this line.
  EXPECT_EQ(readFile("OUT.TXT"), "after\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    HostErrors, WriteRefusalTest,
    ::testing::Values(WriteRefusalCase{HostError::kIoError, kDeviceIoError},
                      WriteRefusalCase{HostError::kLocked, kPermissionDenied},
                      WriteRefusalCase{HostError::kReadOnly, kPermissionDenied},
                      WriteRefusalCase{HostError::kAccessDenied, kPathFileAccessError},
                      WriteRefusalCase{HostError::kOther, kPathFileAccessError}));

TEST_F(ChannelsTest, ARefusedCutAtTheFirstWriteOutGives75) {
  writeFile("OLD.TXT", "old");
  channels().openOutput(2, "OLD.TXT");
  host_.failNext(HostOp::kTruncate, HostError::kOther);
  // This succeeds, as the line is only buffered; the refused cut comes up at the close.
  channels().writeLine(2, "x");
  EXPECT_EQ(errorOf([&] { channels().close(2); }), kPathFileAccessError);
  EXPECT_FALSE(channels().isOpen(2));
  // Nothing was written after the refused cut, or "x" and its CR LF would have covered these three
  // bytes.
  EXPECT_EQ(readFile("OLD.TXT"), "old");
}

TEST_F(ChannelsTest, ARefusedCloseReleasesTheChannel) {
  channels().openOutput(2, "A.TXT");
  channels().openOutput(3, "B.TXT");
  channels().writeLine(3, "b");
  // The next close at the host is refused. The channel and its handle must be given up anyway, as
  // a second close would be counted in TearDown.
  host_.failNext(HostOp::kClose, HostError::kIoError);
  EXPECT_EQ(errorOf([&] { channels().close(2); }), kDeviceIoError);
  EXPECT_FALSE(channels().isOpen(2));
  host_.failNext(HostOp::kClose, HostError::kOther);
  EXPECT_EQ(errorOf([&] { channels().close(3); }), kPathFileAccessError);
  EXPECT_FALSE(channels().isOpen(3));
  // The waiting line was written out before the close was refused, so the error costs no data.
  EXPECT_EQ(readFile("B.TXT"), "b\r\n");
  EXPECT_TRUE(host_.openHandles().empty());
}

TEST_F(ChannelsTest, CloseAllGoesOnWithTheOthersWhenCalledAgain) {
  channels().openOutput(1, "A.TXT");
  channels().openOutput(2, "B.TXT");
  channels().openOutput(7, "C.TXT");
  for (int n : {1, 2, 7}) channels().writeLine(n, "line");
  // Meets the first write-out of closeAll, which is channel 1's, as the channels are closed in
  // rising order.
  host_.failNext(HostOp::kWrite, HostError::kNoSpace);
  // The first failure ends the call. Channel 1 is already released by then, while 2 and 7 are
  // still open with their lines waiting.
  EXPECT_EQ(errorOf([&] { channels().closeAll(); }), kDiskFull);
  EXPECT_FALSE(channels().isOpen(1));
  EXPECT_TRUE(channels().isOpen(2));
  EXPECT_TRUE(channels().isOpen(7));
  channels().closeAll();  // the end sequence after the second report
  EXPECT_FALSE(channels().isOpen(2));
  EXPECT_FALSE(channels().isOpen(7));
  // The line of channel 1 went with the refused write-out and is not tried again.
  EXPECT_EQ(readFile("A.TXT"), "");
  EXPECT_EQ(readFile("B.TXT"), "line\r\n");
  EXPECT_EQ(readFile("C.TXT"), "line\r\n");
  EXPECT_TRUE(host_.openHandles().empty());
}

TEST_F(ChannelsTest, ARefusedReadKeepsTheChannelAndItsPosition) {
  // Pieces of 512, 512 and 3 bytes.
  writeFile("IN.TXT", std::string(510, 'a') + "\r\n" + "b\r\n" + std::string(509, 'c') + "\r\nd");
  channels().openInput(1, "IN.TXT");
  EXPECT_EQ(readLine(channels(), 1), std::string(510, 'a'));
  // The first line used up the first piece exactly, so the next read has to fetch the second and
  // fails there.
  host_.failNext(HostOp::kRead, HostError::kIoError);
  EXPECT_EQ(errorOf([&] { readLine(channels(), 1); }), kDeviceIoError);
  EXPECT_TRUE(channels().isOpen(1));
  // The refused request moved nothing, so a new one fetches the same piece.
  EXPECT_EQ(readLine(channels(), 1), "b");
  host_.failNext(HostOp::kRead, HostError::kOther);
  // The 509 c's end the second piece and the line goes on in the third. The bytes already taken
  // from the buffer are not put back when that fetch fails.
  EXPECT_EQ(errorOf([&] { readLine(channels(), 1); }), kPathFileAccessError);  // the c's are gone
  host_.failNext(HostOp::kRead, HostError::kLocked);
  EXPECT_EQ(errorOf([&] { channels().atEnd(1); }), kPermissionDenied);
  host_.failNext(HostOp::kRead, HostError::kAccessDenied);
  EXPECT_EQ(errorOf([&] { channels().readTextItem(1); }), kPathFileAccessError);
  // After the lost c's the third piece starts with their CR LF, which reads as an empty line.
  EXPECT_EQ(readLine(channels(), 1), "");
  // The last line has no CR LF and ends with the file.
  EXPECT_EQ(readLine(channels(), 1), "d");
  channels().close(1);
}

TEST_F(ChannelsTest, ACharacterDeviceFailsWith57) {
  host_.redirectStandard(0, "/dev/null");
  writeFile("STDOUT.TXT", "");
  host_.redirectStandard(1, path("STDOUT.TXT"));
  channels().openInput(1, "KYBD:");
  // For a disk file kLocked gives kPermissionDenied; on a device the host's reason is not told
  // apart.
  host_.failNext(HostOp::kRead, HostError::kLocked);
  EXPECT_EQ(errorOf([&] { readLine(channels(), 1); }), kDeviceIoError);
  channels().openOutput(2, "SCRN:");
  host_.failNext(HostOp::kWrite, HostError::kAccessDenied);
  EXPECT_EQ(errorOf([&] { channels().writeLine(2, "x"); }), kDeviceIoError);
  // A refused write keeps a device channel open, as it does for a disk file.
  EXPECT_TRUE(channels().isOpen(2));
  // A write that takes fewer bytes than asked gives kDiskFull on a disk file, but on a device it
  // stays a device error.
  host_.shortenNextWrite(0);
  EXPECT_EQ(errorOf([&] { channels().writeLine(2, "x"); }), kDeviceIoError);
  EXPECT_FALSE(channels().isOpen(2));  // a short write closes it
  channels().openOutput(2, "SCRN:");
  host_.failNext(HostOp::kClose, HostError::kOther);
  EXPECT_EQ(errorOf([&] { channels().close(2); }), kDeviceIoError);
  // Channel 1 is still open after its refused read and is closed here.
  channels().closeAll();
  EXPECT_TRUE(host_.openHandles().empty());
}

// A full disk for real: a small tmpfs, when the tests may mount one.
TEST_F(ChannelsTest, AFullDiskGives61) {
  if (!mountOn("SMALL", "tmpfs", "tmpfs", 0, "size=64k")) {
    GTEST_SKIP() << "cannot mount a tmpfs here (needs root): " << std::strerror(errno);
  }
  channels().openOutput(2, "SMALL\\BIG.TXT");
  const std::string line(1000, 'f');
  ErrorCode code = kNoError;
  int lines = 0;
  // At most 1000 lines of 1002 bytes, far more than the 64 KiB there are. If no write fails, the
  // loop still ends and the check of the code reports it.
  for (; lines < 1000 && code == kNoError; ++lines)
    code = errorOf([&] { channels().writeLine(2, line); });
  EXPECT_EQ(code, kDiskFull);
  EXPECT_FALSE(channels().isOpen(2));
  EXPECT_TRUE(host_.openHandles().empty());
  // The failed write already removed the channel, so the close finds nothing and succeeds.
  EXPECT_EQ(errorOf([&] { channels().close(2); }), kNoError);
  // What was written out before stays in the file.
  const std::string content = readFile("SMALL/BIG.TXT");
  // The limit lies below the full 64 KiB, to allow for whatever space did not go to file content.
  EXPECT_GE(content.size(), 60u * 1024u);
  EXPECT_EQ(content.substr(0, 1002), line + "\r\n");
}

}  // namespace
}  // namespace duskave
