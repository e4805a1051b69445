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
#include <functional>
#include <map>
#include <new>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "host/posix_files.h"
#include "support/failing_allocator.h"
#include "support/printable_bytes.h"
#include "support/run_time_errors.h"
#include "support/temp_directory.h"

namespace duskave {
namespace {

namespace fs = std::filesystem;

using testing::errorOf;
using testing::printable;

// ---------------------------------------------------------------------------------------------
// The host, wrapped: every call counted, and any single one made to fail.

struct Fault {
  HostError error = HostError::kNone;
  int after = 0;          // calls let through before the fault applies
  bool always = false;    // the fault stays; otherwise it applies once
  std::size_t takes = 0;  // for a short write: the bytes the write takes (with kNone)
  bool shortWrite = false;
};

class ScriptedFiles : public HostFiles {
 public:
  explicit ScriptedFiles(HostFiles& real) : real_(real) {
    calls.reserve(1 << 14);  // no allocation of its own while a test counts allocations
  }

  struct Call {
    std::string op;
    int handle;
    std::size_t size;
  };
  std::vector<Call> calls;
  std::set<int> openHandles;

  std::optional<Fault> openFault, readFault, writeFault, truncateFault, closeFault, identifyFault;
  // openStandard(stream) opens this file instead: for reading (0) or writing (1).
  std::map<int, std::string> standardFiles;

  std::vector<std::size_t> writeSizes() const { return sizesOf("write"); }
  std::vector<std::size_t> sizesOf(const std::string& op) const {
    std::vector<std::size_t> sizes;
    for (const Call& c : calls) {
      if (c.op == op) sizes.push_back(c.size);
    }
    return sizes;
  }
  int countOf(const std::string& op) const {
    int n = 0;
    for (const Call& c : calls) n += c.op == op ? 1 : 0;
    return n;
  }
  std::vector<std::string> ops() const {
    std::vector<std::string> names;
    for (const Call& c : calls) names.push_back(c.op);
    return names;
  }

  HostError openDirectory(int directory, const std::string& name, int& handle) override {
    return opened(
        "openDirectory", std::nullopt, [&] { return real_.openDirectory(directory, name, handle); },
        handle);
  }
  HostError openRead(int directory, const std::string& name, int& handle) override {
    return opened(
        "openRead", injected(openFault), [&] { return real_.openRead(directory, name, handle); },
        handle);
  }
  HostError openWrite(int directory, const std::string& name, int& handle) override {
    return opened(
        "openWrite", injected(openFault), [&] { return real_.openWrite(directory, name, handle); },
        handle);
  }
  HostError createExclusive(int directory, const std::string& name, int& handle) override {
    return opened(
        "createExclusive", injected(openFault),
        [&] { return real_.createExclusive(directory, name, handle); }, handle);
  }
  HostError openStandard(int stream, int& handle) override {
    auto file = standardFiles.find(stream);
    if (file == standardFiles.end()) {
      return opened(
          "openStandard", injected(openFault), [&] { return real_.openStandard(stream, handle); },
          handle);
    }
    return opened(
        "openStandard", injected(openFault),
        [&] {
          return stream == 0 ? real_.openRead(kWholePath, file->second, handle)
                             : real_.openWrite(kWholePath, file->second, handle);
        },
        handle);
  }
  HostError identify(int handle, FileIdentity& identity) override {
    calls.push_back({"identify", handle, 0});
    if (auto f = injected(identifyFault)) return f->error;
    return real_.identify(handle, identity);
  }
  HostError read(int handle, char* buffer, std::size_t size, std::size_t& got) override {
    calls.push_back({"read", handle, size});
    got = 0;
    if (auto f = injected(readFault)) return f->error;
    return real_.read(handle, buffer, size, got);
  }
  HostError write(int handle, const char* data, std::size_t size, std::size_t& written) override {
    calls.push_back({"write", handle, size});
    written_[handle].append(data, size);
    written = 0;
    if (auto f = injected(writeFault)) {
      if (f->shortWrite) {
        HostError e = real_.write(handle, data, std::min(size, f->takes), written);
        return e;
      }
      return f->error;
    }
    return real_.write(handle, data, size, written);
  }
  HostError truncateToEmpty(int handle) override {
    calls.push_back({"truncate", handle, 0});
    if (auto f = injected(truncateFault)) return f->error;
    return real_.truncateToEmpty(handle);
  }
  HostError close(int handle) override {
    calls.push_back({"close", handle, 0});
    EXPECT_EQ(openHandles.erase(handle), 1u) << "close of a handle that is not open: " << handle;
    HostError e = real_.close(handle);
    if (auto f = injected(closeFault)) return f->error;
    return e;
  }
  HostError entryKind(int directory, const std::string& name, EntryKind& kind) override {
    return real_.entryKind(directory, name, kind);
  }
  HostError listDirectory(int directory, const std::string& name,
                          std::vector<std::string>& names) override {
    return real_.listDirectory(directory, name, names);
  }
  bool canQueryFreeSpace(const std::string& dir) override { return real_.canQueryFreeSpace(dir); }

  // Every byte handed to write() for the handle, whether the host took it or not.
  std::string bytesOffered(int handle) const {
    auto it = written_.find(handle);
    return it == written_.end() ? std::string() : it->second;
  }

 private:
  static std::optional<Fault> injected(std::optional<Fault>& fault) {
    if (!fault) return std::nullopt;
    if (fault->after > 0) {
      --fault->after;
      return std::nullopt;
    }
    Fault f = *fault;
    if (!fault->always) fault.reset();
    return f;
  }

  HostError opened(const char* op, std::optional<Fault> fault,
                   const std::function<HostError()>& real, int& handle) {
    calls.push_back({op, -1, 0});
    if (fault) return fault->error;
    HostError e = real();
    if (e == HostError::kNone) {
      openHandles.insert(handle);
      calls.back().handle = handle;
    }
    return e;
  }

  HostFiles& real_;
  std::map<int, std::string> written_;
};

// ---------------------------------------------------------------------------------------------
// Drive C: is a temporary directory; names on disk are the full path's own (upper case). A
// last component NUL is the null device. Only drive C exists.

class TestDrives : public DriveQueries, public FileLocator {
 public:
  TestDrives(HostFiles& host, std::string root) : host_(host), root_(std::move(root)) {}

  bool reportIdentity = true;     // the locator hands back the identity of a file that existed
  bool refuseDirectories = true;  // as a real locator does when it looks the name up
  std::string currentDir;         // of drive C, "" for the root

  char currentDrive() override { return 'C'; }
  bool driveExists(char drive) override { return drive == 'C'; }
  std::optional<std::string> currentDirectory(char drive) override {
    if (drive != 'C') return std::nullopt;
    return currentDir;
  }

  std::string hostPath(const std::string& fullPath) const {
    std::string rest = fullPath.substr(2);
    for (char& c : rest) {
      if (c == '\\') c = '/';
    }
    if (rest == "/NUL" || (rest.size() > 4 && rest.substr(rest.size() - 4) == "/NUL")) {
      return "/dev/null";
    }
    return root_ + rest;
  }

  HostError openForInput(const std::string& fullPath, OpenedFile& opened) override {
    EXPECT_EQ(fullPath.substr(0, 2), "C:");
    const std::string path = hostPath(fullPath);
    EntryKind kind = EntryKind::kMissing;
    if (refuseDirectories && host_.entryKind(kWholePath, path, kind) == HostError::kNone &&
        kind == EntryKind::kDirectory) {
      return HostError::kIsDirectory;
    }
    HostError e = host_.openRead(kWholePath, path, opened.handle);
    if (e == HostError::kNotFound && !parentIsDirectory(path)) e = HostError::kNotDirectory;
    if (e == HostError::kNone) fillIdentity(opened);
    return e;
  }

  HostError openForOutput(const std::string& fullPath, OpenedFile& opened) override {
    const std::string path = hostPath(fullPath);
    HostError e = host_.createExclusive(kWholePath, path, opened.handle);
    if (e == HostError::kNone) {
      opened.created = true;
      return e;
    }
    if (e != HostError::kExists) return e;
    e = host_.openWrite(kWholePath, path, opened.handle);
    if (e == HostError::kNone) fillIdentity(opened);
    return e;
  }

 private:
  bool parentIsDirectory(const std::string& path) {
    EntryKind kind = EntryKind::kMissing;
    return host_.entryKind(kWholePath, path.substr(0, path.rfind('/')), kind) == HostError::kNone &&
           kind == EntryKind::kDirectory;
  }

  void fillIdentity(OpenedFile& opened) {
    if (!reportIdentity) return;
    if (host_.identify(opened.handle, opened.identity) == HostError::kNone) {
      opened.identityKnown = true;
    }
  }

  HostFiles& host_;
  std::string root_;
};

// ---------------------------------------------------------------------------------------------

class ChannelsTest : public ::testing::Test {
 protected:
  void TearDown() override {
    channels_.reset();
    for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
  }

  FileChannels& channels() {
    if (!channels_) channels_ = std::make_unique<FileChannels>(host_, drives_, drives_);
    return *channels_;
  }

  std::string path(const std::string& name) const { return root_ + "/" + name; }

  void writeFile(const std::string& name, const std::string& bytes) {
    std::ofstream out(path(name), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << name;
  }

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
    if (::mount(source, path(name).c_str(), type, flags, options) != 0) return false;
    mounts_.push_back(path(name));
    return true;
  }

  PosixFiles posix_;
  ScriptedFiles host_{posix_};
  TempDirectory temp_;
  // Open to all: a child that gives up root's privileges must reach its files.
  std::string root_ = [this] {
    ::chmod(temp_.path().c_str(), 0755);
    return temp_.string();
  }();
  TestDrives drives_{host_, root_};
  std::unique_ptr<FileChannels> channels_;
  std::vector<std::string> mounts_;
};

// The reads go to the channel's reader, which takes the file 512 bytes at a time; at the end
// the channel stays open, every read fails with 62 and the host is asked no more.
TEST_F(ChannelsTest, InputIsFetched512BytesAtATimeAndTheEndKeepsTheChannel) {
  writeFile("BIG.TXT", std::string(1300, 'a') + "\r\n");
  channels().openInput(1, "BIG.TXT");
  EXPECT_EQ(channels().readLine(1), std::string(1300, 'a'));
  EXPECT_TRUE(channels().atEnd(1));
  EXPECT_EQ(errorOf([&] { channels().readLine(1); }), kInputPastEndOfFile);
  EXPECT_EQ(errorOf([&] { channels().readTextItem(1); }), kInputPastEndOfFile);
  EXPECT_EQ(errorOf([&] { channels().readNumberItem(1); }), kInputPastEndOfFile);
  EXPECT_TRUE(channels().isOpen(1));
  EXPECT_EQ(host_.sizesOf("read"), (std::vector<std::size_t>{512, 512, 512, 512}));
  channels().close(1);
}

// ---------------------------------------------------------------------------------------------
// Check orders

TEST_F(ChannelsTest, ReadsCheckTheChannelThenItsMode) {
  writeFile("IN.TXT", "x\r\n");
  channels().openOutput(2, "OUT.TXT");
  for (int bad : {0, -1, 256, 1000, 3}) {
    EXPECT_EQ(errorOf([&] { channels().readLine(bad); }), kBadFileNameOrNumber) << bad;
    EXPECT_EQ(errorOf([&] { channels().readTextItem(bad); }), kBadFileNameOrNumber) << bad;
    EXPECT_EQ(errorOf([&] { channels().readNumberItem(bad); }), kBadFileNameOrNumber) << bad;
    EXPECT_EQ(errorOf([&] { channels().atEnd(bad); }), kBadFileNameOrNumber) << bad;
  }
  EXPECT_EQ(errorOf([&] { channels().readLine(2); }), kInputPastEndOfFile);
  EXPECT_EQ(errorOf([&] { channels().readTextItem(2); }), kInputPastEndOfFile);
  EXPECT_EQ(errorOf([&] { channels().readNumberItem(2); }), kInputPastEndOfFile);
  EXPECT_EQ(errorOf([&] { channels().atEnd(2); }), kBadFileMode);
  channels().closeAll();
}

TEST_F(ChannelsTest, WritesCheckTheChannelThenItsMode) {
  writeFile("IN.TXT", "x\r\n");
  channels().openInput(1, "IN.TXT");
  for (int bad : {0, -1, 256, 2}) {
    EXPECT_EQ(errorOf([&] { channels().writeLine(bad, "x"); }), kBadFileNameOrNumber) << bad;
    EXPECT_EQ(errorOf([&] { channels().checkOutput(bad); }), kBadFileNameOrNumber) << bad;
  }
  EXPECT_EQ(errorOf([&] { channels().writeLine(1, "x"); }), kBadFileMode);
  EXPECT_EQ(errorOf([&] { channels().checkOutput(1); }), kBadFileMode);
  EXPECT_EQ(channels().readLine(1), "x");  // the checks touched nothing
  channels().openOutput(2, "OUT.TXT");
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
  EXPECT_EQ(errorOf([&] { channels().openInput(0, "Z:IN.TXT"); }), kDeviceUnavailable);
  // Channel 0, before the host opens anything.
  EXPECT_EQ(errorOf([&] { channels().openInput(0, "IN.TXT"); }), kBadFileNameOrNumber);
  EXPECT_EQ(errorOf([&] { channels().openOutput(0, "NEW.TXT"); }), kBadFileNameOrNumber);
  EXPECT_FALSE(exists("NEW.TXT"));
  // An open channel, before the full path is looked at or the file opened.
  channels().openInput(1, "IN.TXT");
  EXPECT_EQ(errorOf([&] { channels().openInput(1, "MISSING.TXT"); }), kFileAlreadyOpen);
  EXPECT_EQ(errorOf([&] { channels().openOutput(1, "NEW.TXT"); }), kFileAlreadyOpen);
  EXPECT_FALSE(exists("NEW.TXT"));
  // The full path open on another channel, before the host opens the file: the open listing
  // is never opened for output, not even in place.
  const int opensBefore = host_.countOf("openWrite") + host_.countOf("createExclusive");
  EXPECT_EQ(errorOf([&] { channels().openOutput(2, "c:\\in.txt"); }), kFileAlreadyOpen);
  EXPECT_EQ(host_.countOf("openWrite") + host_.countOf("createExclusive"), opensBefore);
  EXPECT_EQ(readFile("IN.TXT"), "x");
  channels().closeAll();
}

// ---------------------------------------------------------------------------------------------
// Writing

TEST_F(ChannelsTest, WriteLineWritesTheBytesAndCrLf) {
  channels().openOutput(2, "OUT.TXT");
  channels().writeLine(2, "");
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
  EXPECT_EQ(host_.ops(), (std::vector<std::string>{"createExclusive", "write", "close"}));
  EXPECT_EQ(readFile("DEMO.EXD").size(), 5u * 20u);
}

TEST_F(ChannelsTest, OutputReachesTheHostIn512BytePiecesAndALargeRestInOne) {
  channels().openOutput(2, "OUT.TXT");
  channels().writeLine(2, std::string(200, 'a'));
  channels().writeLine(2, std::string(200, 'b'));
  EXPECT_TRUE(host_.writeSizes().empty());  // nothing is written out at the end of writeLine
  channels().writeLine(2, std::string(200, 'c'));
  EXPECT_EQ(host_.writeSizes(), std::vector<std::size_t>{512});
  // 94 wait; 418 more fill the buffer; it is written out and the rest of 1582 goes at once.
  channels().writeLine(2, std::string(2000, 'd'));
  EXPECT_EQ(host_.writeSizes(), (std::vector<std::size_t>{512, 512, 1582}));
  // A rest below 512 is copied: the 1000 bytes give one piece of 512 and 490 wait.
  channels().writeLine(2, std::string(1000, 'e'));
  EXPECT_EQ(host_.writeSizes(), (std::vector<std::size_t>{512, 512, 1582, 512}));
  channels().close(2);
  EXPECT_EQ(host_.writeSizes(), (std::vector<std::size_t>{512, 512, 1582, 512, 492}));
  std::string expected = std::string(200, 'a') + "\r\n" + std::string(200, 'b') + "\r\n" +
                         std::string(200, 'c') + "\r\n" + std::string(2000, 'd') + "\r\n" +
                         std::string(1000, 'e') + "\r\n";
  EXPECT_EQ(readFile("OUT.TXT"), expected);
}

TEST_F(ChannelsTest, AnExistingFileIsEmptiedAtItsFirstWriteOutNotAtOpen) {
  writeFile("OLD.TXT", std::string(3000, 'o'));
  channels().openOutput(2, "old.txt");
  EXPECT_EQ(readFile("OLD.TXT").size(), 3000u);  // opened in place
  channels().writeLine(2, "new");
  EXPECT_EQ(readFile("OLD.TXT").size(), 3000u);  // still waiting in the buffer
  channels().close(2);
  EXPECT_EQ(readFile("OLD.TXT"), "new\r\n");
  EXPECT_EQ(host_.countOf("truncate"), 1);
}

TEST_F(ChannelsTest, OpenOutputAndCloseLeaveAnExistingFileEmpty) {
  writeFile("OLD.TXT", "old content\r\n");
  channels().openOutput(2, "OLD.TXT");
  channels().close(2);
  EXPECT_EQ(readFile("OLD.TXT"), "");
  channels().openOutput(2, "NEW.TXT");
  channels().close(2);
  EXPECT_TRUE(exists("NEW.TXT"));
  EXPECT_EQ(readFile("NEW.TXT"), "");
}

TEST_F(ChannelsTest, ACreatedFileGetsTheUpperCaseNameOfItsFullPath) {
  fs::create_directories(path("DESC"));
  channels().openOutput(2, "c:\\desc\\Demo.Exd");
  channels().writeLine(2, "x");
  channels().close(2);
  EXPECT_EQ(readFile("DESC/DEMO.EXD"), "x\r\n");
}

TEST_F(ChannelsTest, CloseOfAChannelThatIsNotOpenDoesNothing) {
  channels().close(1);
  channels().close(0);
  channels().close(300);
  channels().close(-4);
  channels().closeAll();
  EXPECT_TRUE(host_.calls.empty());
}

TEST_F(ChannelsTest, AChannelNumberIsFreeAgainAfterClose) {
  writeFile("A.TXT", "a\r\n");
  channels().openInput(1, "A.TXT");
  channels().close(1);
  channels().openOutput(1, "A.TXT");
  channels().writeLine(1, "b");
  channels().close(1);
  channels().openInput(1, "A.TXT");
  EXPECT_EQ(channels().readLine(1), "b");
  channels().closeAll();
  EXPECT_FALSE(channels().isOpen(1));
  EXPECT_TRUE(host_.openHandles.empty());
}

TEST_F(ChannelsTest, ChannelsAreIndependent) {
  writeFile("IN.TXT", "l1\r\nl2\r\n");
  channels().openInput(1, "IN.TXT");
  channels().openOutput(2, "OUT1.TXT");
  channels().openOutput(255, "OUT2.TXT");
  channels().writeLine(2, channels().readLine(1));
  channels().writeLine(255, channels().readLine(1));
  channels().close(2);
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
  for (const char* same : {"lists\\dir1.lst", "c:\\Lists\\Dir1.Lst", "\\LISTS\\DIR1.LST"}) {
    EXPECT_EQ(errorOf([&] { channels().openOutput(2, same); }), kFileAlreadyOpen) << same;
  }
  EXPECT_FALSE(channels().isOpen(2));
  EXPECT_EQ(readFile("LISTS/DIR1.LST"), "entry\r\n");
  // Several inputs may read one file.
  channels().openInput(2, "lists\\dir1.lst");
  channels().openInput(3, "C:\\LISTS\\DIR1.LST");
  EXPECT_EQ(channels().readLine(2), "entry");
  EXPECT_EQ(channels().readLine(3), "entry");
  EXPECT_EQ(channels().readLine(1), "entry");
  channels().closeAll();
}

TEST_F(ChannelsTest, TheFullPathOfAnOpenOutputCannotBeOpenedAgain) {
  channels().openOutput(2, "OUT.TXT");
  EXPECT_EQ(errorOf([&] { channels().openOutput(3, "out.txt"); }), kFileAlreadyOpen);
  EXPECT_EQ(errorOf([&] { channels().openInput(1, "OUT.TXT"); }), kFileAlreadyOpen);
  channels().closeAll();
  EXPECT_TRUE(host_.openHandles.empty());
}

TEST_F(ChannelsTest, AHardLinkOrSymlinkToTheOpenListingCountsAsOpen) {
  writeFile("LISTING.TXT", "the listing\r\n");
  ASSERT_EQ(::link(path("LISTING.TXT").c_str(), path("HARD.TXT").c_str()), 0);
  ASSERT_EQ(::symlink(path("LISTING.TXT").c_str(), path("SOFT.TXT").c_str()), 0);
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
  EXPECT_EQ(host_.openHandles.size(), 1u);  // the handles of the refused opens are closed
  EXPECT_EQ(host_.countOf("truncate"), 0);
  // Inputs through the links are fine.
  channels().openInput(2, "HARD.TXT");
  channels().openInput(3, "SOFT.TXT");
  EXPECT_EQ(channels().readLine(3), "the listing");
  channels().closeAll();
}

TEST_F(ChannelsTest, ALinkToAnOpenOutputCountsAsOpenAndItsIdentityIsFetchedWhenNeeded) {
  channels().openOutput(2, "OUT.TXT");  // created: its identity is not asked for
  EXPECT_EQ(host_.countOf("identify"), 0);
  ASSERT_EQ(::link(path("OUT.TXT").c_str(), path("ALIAS.TXT").c_str()), 0);
  const int identifiesBefore = host_.countOf("identify");
  EXPECT_EQ(errorOf([&] { channels().openInput(1, "ALIAS.TXT"); }), kFileAlreadyOpen);
  // One for the new file (the locator's), one for channel 2, fetched now.
  EXPECT_EQ(host_.countOf("identify"), identifiesBefore + 2);
  EXPECT_EQ(errorOf([&] { channels().openOutput(3, "ALIAS.TXT"); }), kFileAlreadyOpen);
  EXPECT_EQ(host_.countOf("identify"), identifiesBefore + 3);  // channel 2's is kept
  channels().writeLine(2, "kept");
  channels().closeAll();
  EXPECT_EQ(readFile("OUT.TXT"), "kept\r\n");
  EXPECT_TRUE(host_.openHandles.empty());
}

TEST_F(ChannelsTest, TheIdentityIsAskedForWhenTheLocatorDoesNotGiveIt) {
  drives_.reportIdentity = false;
  writeFile("LISTING.TXT", "l\r\n");
  ASSERT_EQ(::link(path("LISTING.TXT").c_str(), path("HARD.TXT").c_str()), 0);
  channels().openInput(1, "LISTING.TXT");
  EXPECT_EQ(host_.countOf("identify"), 1);
  EXPECT_EQ(errorOf([&] { channels().openOutput(2, "HARD.TXT"); }), kFileAlreadyOpen);
  EXPECT_EQ(readFile("LISTING.TXT"), "l\r\n");
  channels().closeAll();
}

TEST_F(ChannelsTest, AnInputNextToAnotherInputOrAnotherFileIsNoConflict) {
  writeFile("A.TXT", "a\r\n");
  writeFile("B.TXT", "b\r\n");
  channels().openInput(1, "A.TXT");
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
  EXPECT_EQ(errorOf([&] { channels().openInput(1, "MISSING.TXT"); }), kFileNotFound);
  EXPECT_EQ(errorOf([&] { channels().openInput(1, "NODIR\\X.TXT"); }), kPathNotFound);
  EXPECT_EQ(errorOf([&] { channels().openOutput(2, "NODIR\\X.TXT"); }), kPathNotFound);
  EXPECT_EQ(errorOf([&] { channels().openInput(1, "FILE.TXT\\X.TXT"); }), kPathNotFound);
  EXPECT_EQ(errorOf([&] { channels().openOutput(2, "FILE.TXT\\X.TXT"); }), kPathNotFound);
  EXPECT_EQ(errorOf([&] { channels().openInput(1, "DIR"); }), kPathFileAccessError);
  EXPECT_EQ(errorOf([&] { channels().openOutput(2, "DIR"); }), kPathFileAccessError);
  EXPECT_FALSE(channels().isOpen(1));
  EXPECT_FALSE(channels().isOpen(2));
  EXPECT_TRUE(host_.openHandles.empty());
}

// Linux opens a directory for reading; a locator that lets it through leaves the refusal to the
// first read, with the same 75.
TEST_F(ChannelsTest, ADirectoryLetThroughFailsWith75AtTheFirstRead) {
  fs::create_directories(path("DIR"));
  drives_.refuseDirectories = false;
  channels().openInput(1, "DIR");
  EXPECT_EQ(errorOf([&] { channels().readLine(1); }), kPathFileAccessError);
  EXPECT_EQ(errorOf([&] { channels().atEnd(1); }), kPathFileAccessError);
  channels().close(1);
}

TEST_F(ChannelsTest, PermissionRefusedGives75) {
  writeFile("SECRET.TXT", "s");
  ::chmod(path("SECRET.TXT").c_str(), 0);
  // Root passes the permission bits; a child process that gives its privileges up does not.
  auto openAsNobody = [&] {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) std::_Exit(99);
    const ErrorCode in = errorOf([&] { channels().openInput(1, "SECRET.TXT"); });
    const ErrorCode out = errorOf([&] { channels().openOutput(2, "SECRET.TXT"); });
    std::_Exit(
        in == kPathFileAccessError && out == kPathFileAccessError ? 0 : 100 + static_cast<int>(in));
  };
  EXPECT_EXIT(openAsNobody(), ::testing::ExitedWithCode(0), "");
}

TEST_F(ChannelsTest, AReadOnlyMediumGives70) {
  fs::create_directories(path("RO"));
  writeFile("RO/OLD.TXT", "old");
  if (!mountOn("RO", nullptr, path("RO").c_str(), MS_BIND, nullptr) ||
      ::mount(nullptr, path("RO").c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) !=
          0) {
    GTEST_SKIP() << "no read-only bind mount here (needs root): " << std::strerror(errno);
  }
  EXPECT_EQ(errorOf([&] { channels().openOutput(2, "RO\\OLD.TXT"); }), kPermissionDenied);
  EXPECT_EQ(errorOf([&] { channels().openOutput(2, "RO\\NEW.TXT"); }), kPermissionDenied);
  channels().openInput(1, "RO\\OLD.TXT");
  EXPECT_EQ(channels().readLine(1), "old");
  channels().closeAll();
}

TEST_F(ChannelsTest, NoFileHandleLeftGives67) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' own checks need file handles in a process that has none left";
#endif
  writeFile("IN.TXT", "x");
  auto openUntilNoHandleIsLeft = [&] {
    struct rlimit limit;
    limit.rlim_cur = limit.rlim_max = 16;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) std::_Exit(99);
    for (int n = 1; n <= 255; ++n) {
      const ErrorCode code = errorOf([&] { channels().openInput(n, "IN.TXT"); });
      if (code != kNoError) std::_Exit(code == kTooManyFiles && n > 1 ? 0 : static_cast<int>(code));
    }
    std::_Exit(98);
  };
  EXPECT_EXIT(openUntilNoHandleIsLeft(), ::testing::ExitedWithCode(0), "");
}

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
  host_.openFault = Fault{c.error, 0, true};
  EXPECT_EQ(errorOf([&] { channels().openInput(1, "IN.TXT"); }), c.input);
  EXPECT_EQ(errorOf([&] { channels().openOutput(2, "OUT.TXT"); }), c.output);
  EXPECT_EQ(errorOf([&] { channels().openOutput(2, "IN.TXT"); }), c.output);
  EXPECT_FALSE(channels().isOpen(1));
  EXPECT_FALSE(channels().isOpen(2));
  EXPECT_EQ(readFile("IN.TXT"), "x");
}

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

TEST_F(ChannelsTest, NoMemoryForTheChannelRecordGives7AndTheHandleIsClosed) {
  writeFile("IN.TXT", "x");
  channels();
  testing::failAllocationOfAtLeast(512);  // the record with its buffer
  EXPECT_EQ(errorOf([&] { channels().openInput(1, "IN.TXT"); }), kOutOfMemory);
  testing::failAllocationOfAtLeast(0);
  EXPECT_FALSE(channels().isOpen(1));
  EXPECT_TRUE(host_.openHandles.empty());
  channels().openInput(1, "IN.TXT");
  EXPECT_EQ(channels().readLine(1), "x");
  channels().close(1);
}

// ---------------------------------------------------------------------------------------------
// Named devices and character devices

TEST_F(ChannelsTest, NamedDevices) {
  for (const char* unavailable : {"COM1:", "com2:", "LPT1:", "lpt2:x", "LPT3:"}) {
    EXPECT_EQ(errorOf([&] { channels().openInput(1, unavailable); }), kDeviceUnavailable)
        << unavailable;
    EXPECT_EQ(errorOf([&] { channels().openOutput(2, unavailable); }), kDeviceUnavailable)
        << unavailable;
  }
  EXPECT_EQ(errorOf([&] { channels().openInput(1, "PIPE:"); }), kFeatureRemoved);
  EXPECT_EQ(errorOf([&] { channels().openOutput(2, "kybd:"); }), kBadFileMode);
  EXPECT_EQ(errorOf([&] { channels().openInput(1, "SCRN:"); }), kBadFileMode);
  EXPECT_EQ(errorOf([&] { channels().openInput(0, "KYBD:"); }), kBadFileNameOrNumber);
  EXPECT_TRUE(host_.calls.empty());
  // Not devices: a fifth character other than ":", a short path, another word (a file name
  // with a ":", which path resolution refuses).
  for (const char* file : {"CONSOLE", "LPT1", "SCRN"}) {
    EXPECT_EQ(errorOf([&] { channels().openInput(1, file); }), kFileNotFound) << file;
  }
  for (const char* file : {"COM3:", "KYBDX:"}) {
    const ErrorCode code = errorOf([&] { channels().openInput(1, file); });
    EXPECT_TRUE(code == kFileNotFound || code == kBadFileName)
        << file << " gave " << ::testing::PrintToString(code);
  }
}

TEST_F(ChannelsTest, KeyboardAndConsoleReadStandardInputAsACharacterDevice) {
  writeFile("STDIN.TXT", std::string("A\x1A"
                                     "B\r\nC\0D",
                                     8));
  host_.standardFiles[0] = path("STDIN.TXT");
  channels().openInput(1, "kybd:");
  EXPECT_EQ(printable(channels().readLine(1)), printable("A\x1A"
                                                         "B"));  // the end mark is data
  EXPECT_FALSE(channels().atEnd(1));
  EXPECT_EQ(channels().readLine(1), "CD");
  EXPECT_TRUE(channels().atEnd(1));
  for (std::size_t size : host_.sizesOf("read")) EXPECT_EQ(size, 1u);
  // A device channel takes no part in the comparison of full paths.
  channels().openInput(2, "CONS:whatever");
  channels().closeAll();
  EXPECT_TRUE(host_.openHandles.empty());
}

TEST_F(ChannelsTest, ScreenAndConsoleWriteStandardOutputAtTheEndOfEveryLine) {
  writeFile("STDOUT.TXT", "");
  host_.standardFiles[1] = path("STDOUT.TXT");
  channels().openOutput(2, "SCRN:");
  channels().writeLine(2,
                       "ab\x1A"
                       "c");
  EXPECT_EQ(printable(readFile("STDOUT.TXT")), printable("abc\r\n"));  // 0x1A never sent
  channels().writeLine(2, std::string(600, 'z'));
  EXPECT_EQ(readFile("STDOUT.TXT"), "abc\r\n" + std::string(600, 'z') + "\r\n");
  EXPECT_EQ(host_.countOf("truncate"), 0);
  channels().openOutput(3, "CONS:");
  channels().closeAll();
  EXPECT_EQ(host_.countOf("truncate"), 0);
}

TEST_F(ChannelsTest, TheNullDeviceIsACharacterDevice) {
  channels().openOutput(2, "NUL");
  const int handle = host_.calls.back().handle;
  channels().writeLine(2,
                       "ab\x1A"
                       "c");
  // A 1-byte buffer, written out when full and at the end of the line; 0x1A never sent.
  EXPECT_EQ(host_.writeSizes(), (std::vector<std::size_t>{1, 1, 1, 1, 1}));
  EXPECT_EQ(printable(host_.bytesOffered(handle)), printable("abc\r\n"));
  channels().writeLine(2,
                       std::string("x") + std::string(700, '\x1A') + "y" + std::string(600, 'w'));
  EXPECT_EQ(host_.bytesOffered(handle).find('\x1A'), std::string::npos);
  EXPECT_EQ(host_.countOf("truncate"), 0);
  // Two channels on the null device through different full paths: no conflict.
  fs::create_directories(path("SUB"));
  channels().openOutput(3, "SUB\\NUL");
  // Input from it ends at once.
  channels().openInput(1, "C:\\OTHER\\NUL");
  EXPECT_TRUE(channels().atEnd(1));
  EXPECT_EQ(errorOf([&] { channels().readLine(1); }), kInputPastEndOfFile);
  channels().closeAll();
  EXPECT_TRUE(host_.openHandles.empty());
}

// ---------------------------------------------------------------------------------------------
// Host refusals after the open

TEST_F(ChannelsTest, AShortWriteGives61AndRemovesTheChannelFirst) {
  channels().openOutput(2, "OUT.TXT");
  channels().writeLine(2, std::string(510, 'a'));  // 512 wait
  channels().writeLine(2, "b");                    // the first piece goes out
  channels().writeLine(2, std::string(507, 'c'));  // 512 wait again
  host_.writeFault = Fault{HostError::kNone, 0, false, 100, true};
  EXPECT_EQ(errorOf([&] { channels().writeLine(2, "d"); }), kDiskFull);
  EXPECT_FALSE(channels().isOpen(2));
  EXPECT_TRUE(host_.openHandles.empty());
  EXPECT_EQ(host_.countOf("close"), 1);
  const int callsAfter = static_cast<int>(host_.calls.size());
  channels().close(2);  // nothing happens
  channels().closeAll();
  EXPECT_EQ(static_cast<int>(host_.calls.size()), callsAfter);
  EXPECT_EQ(errorOf([&] { channels().writeLine(2, "x"); }), kBadFileNameOrNumber);
  // What was written before stays.
  EXPECT_EQ(readFile("OUT.TXT"), std::string(510, 'a') + "\r\n" + "b\r\n" + std::string(97, 'c'));
}

TEST_F(ChannelsTest, NoSpaceAtAWriteOutGives61EvenAtClose) {
  channels().openOutput(2, "OUT.TXT");
  channels().writeLine(2, "waiting");
  host_.writeFault = Fault{HostError::kNoSpace};
  EXPECT_EQ(errorOf([&] { channels().close(2); }), kDiskFull);
  EXPECT_FALSE(channels().isOpen(2));
  EXPECT_TRUE(host_.openHandles.empty());
}

struct WriteRefusalCase {
  HostError error;
  ErrorCode code;
};

class WriteRefusalTest : public ChannelsTest,
                         public ::testing::WithParamInterface<WriteRefusalCase> {};

TEST_P(WriteRefusalTest, KeepsTheChannelOpenAndDropsTheBytesOfThatWriteOut) {
  const WriteRefusalCase& c = GetParam();
  channels().openOutput(2, "OUT.TXT");
  channels().writeLine(2, std::string(510, 'a'));
  host_.writeFault = Fault{c.error};
  EXPECT_EQ(errorOf([&] { channels().writeLine(2, "b"); }), c.code);
  EXPECT_TRUE(channels().isOpen(2));
  channels().writeLine(2, "after");
  channels().close(2);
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
  host_.truncateFault = Fault{HostError::kOther};
  channels().writeLine(2, "x");
  EXPECT_EQ(errorOf([&] { channels().close(2); }), kPathFileAccessError);
  EXPECT_FALSE(channels().isOpen(2));
  EXPECT_EQ(readFile("OLD.TXT"), "old");
}

TEST_F(ChannelsTest, ARefusedCloseReleasesTheChannel) {
  channels().openOutput(2, "A.TXT");
  channels().openOutput(3, "B.TXT");
  channels().writeLine(3, "b");
  host_.closeFault = Fault{HostError::kIoError};
  EXPECT_EQ(errorOf([&] { channels().close(2); }), kDeviceIoError);
  EXPECT_FALSE(channels().isOpen(2));
  host_.closeFault = Fault{HostError::kOther};
  EXPECT_EQ(errorOf([&] { channels().close(3); }), kPathFileAccessError);
  EXPECT_FALSE(channels().isOpen(3));
  EXPECT_EQ(readFile("B.TXT"), "b\r\n");
  EXPECT_TRUE(host_.openHandles.empty());
}

TEST_F(ChannelsTest, CloseAllGoesOnWithTheOthersWhenCalledAgain) {
  channels().openOutput(1, "A.TXT");
  channels().openOutput(2, "B.TXT");
  channels().openOutput(7, "C.TXT");
  for (int n : {1, 2, 7}) channels().writeLine(n, "line");
  host_.writeFault = Fault{HostError::kNoSpace};
  EXPECT_EQ(errorOf([&] { channels().closeAll(); }), kDiskFull);
  EXPECT_FALSE(channels().isOpen(1));
  EXPECT_TRUE(channels().isOpen(2));
  EXPECT_TRUE(channels().isOpen(7));
  channels().closeAll();  // the end sequence after the second report
  EXPECT_FALSE(channels().isOpen(2));
  EXPECT_FALSE(channels().isOpen(7));
  EXPECT_EQ(readFile("A.TXT"), "");
  EXPECT_EQ(readFile("B.TXT"), "line\r\n");
  EXPECT_EQ(readFile("C.TXT"), "line\r\n");
  EXPECT_TRUE(host_.openHandles.empty());
}

TEST_F(ChannelsTest, ARefusedReadKeepsTheChannelAndItsPosition) {
  // Pieces of 512, 512 and 3 bytes.
  writeFile("IN.TXT", std::string(510, 'a') + "\r\n" + "b\r\n" + std::string(509, 'c') + "\r\nd");
  channels().openInput(1, "IN.TXT");
  EXPECT_EQ(channels().readLine(1), std::string(510, 'a'));
  host_.readFault = Fault{HostError::kIoError};
  EXPECT_EQ(errorOf([&] { channels().readLine(1); }), kDeviceIoError);
  EXPECT_TRUE(channels().isOpen(1));
  EXPECT_EQ(channels().readLine(1), "b");
  host_.readFault = Fault{HostError::kOther};
  EXPECT_EQ(errorOf([&] { channels().readLine(1); }), kPathFileAccessError);  // the c's are gone
  host_.readFault = Fault{HostError::kLocked};
  EXPECT_EQ(errorOf([&] { channels().atEnd(1); }), kPermissionDenied);
  host_.readFault = Fault{HostError::kAccessDenied};
  EXPECT_EQ(errorOf([&] { channels().readTextItem(1); }), kPathFileAccessError);
  EXPECT_EQ(channels().readLine(1), "");
  EXPECT_EQ(channels().readLine(1), "d");
  channels().close(1);
}

TEST_F(ChannelsTest, ACharacterDeviceFailsWith57) {
  host_.standardFiles[0] = "/dev/null";
  writeFile("STDOUT.TXT", "");
  host_.standardFiles[1] = path("STDOUT.TXT");
  channels().openInput(1, "KYBD:");
  host_.readFault = Fault{HostError::kLocked};
  EXPECT_EQ(errorOf([&] { channels().readLine(1); }), kDeviceIoError);
  channels().openOutput(2, "SCRN:");
  host_.writeFault = Fault{HostError::kAccessDenied};
  EXPECT_EQ(errorOf([&] { channels().writeLine(2, "x"); }), kDeviceIoError);
  EXPECT_TRUE(channels().isOpen(2));
  host_.writeFault = Fault{HostError::kNone, 0, false, 0, true};
  EXPECT_EQ(errorOf([&] { channels().writeLine(2, "x"); }), kDeviceIoError);
  EXPECT_FALSE(channels().isOpen(2));  // a short write closes it
  channels().openOutput(2, "SCRN:");
  host_.closeFault = Fault{HostError::kOther};
  EXPECT_EQ(errorOf([&] { channels().close(2); }), kDeviceIoError);
  channels().closeAll();
  EXPECT_TRUE(host_.openHandles.empty());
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
  for (; lines < 1000 && code == kNoError; ++lines)
    code = errorOf([&] { channels().writeLine(2, line); });
  EXPECT_EQ(code, kDiskFull);
  EXPECT_FALSE(channels().isOpen(2));
  EXPECT_TRUE(host_.openHandles.empty());
  EXPECT_EQ(errorOf([&] { channels().close(2); }), kNoError);
  // What was written out before stays in the file.
  const std::string content = readFile("SMALL/BIG.TXT");
  EXPECT_GE(content.size(), 60u * 1024u);
  EXPECT_EQ(content.substr(0, 1002), line + "\r\n");
}

}  // namespace
}  // namespace duskave
