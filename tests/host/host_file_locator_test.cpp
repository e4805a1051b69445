#include "host/host_file_locator.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "fakes/recording_files.h"
#include "host/mapped_drives.h"
#include "support/failing_allocator.h"
#include "support/full_paths.h"
#include "support/temp_directory.h"

namespace duskave {
namespace {

namespace fs = std::filesystem;
using testing::HostOp;
using testing::openForInput;
using testing::openForOutput;
using testing::resolvePath;

// A locator whose drive C is a fresh temporary directory: with directory handles, or with
// every one refused, as the host does near its limit of handles.
class HostFileLocatorTest : public ::testing::Test {
 protected:
  explicit HostFileLocatorTest(bool directoryHandles = true) : locator_(files_, driveMap()) {
    if (!directoryHandles) files_.refuse(HostOp::kOpenDirectory, HostError::kTooManyFiles);
  }

  DriveMap driveMap() const {
    DriveMap map;
    map.roots['C' - 'A'] = temp_.string();
    return map;
  }

  HostError openInput(const std::string& fullPath) {
    return keep(openForInput(locator_, fullPath, opened_));
  }
  HostError openOutput(const std::string& fullPath) {
    return keep(openForOutput(locator_, fullPath, opened_));
  }

  // The text of the file opened last for input, which is closed afterwards.
  std::string readOpened() {
    std::string text;
    char buffer[256];
    std::size_t got = 0;
    while (files_.read(opened_.handle, buffer, sizeof buffer, got) == HostError::kNone && got > 0) {
      text.append(buffer, got);
    }
    return text;
  }

  void writeOpened(const std::string& text) {
    std::size_t written = 0;
    ASSERT_EQ(files_.write(opened_.handle, text.data(), text.size(), written), HostError::kNone);
  }

  std::vector<std::string> namesIn(const fs::path& relative) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(temp_.path() / relative)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Closes the file opened last, which releases its lock.
  void closeOpened() {
    files_.close(opened_.handle);
    handles_.erase(std::find(handles_.begin(), handles_.end(), opened_.handle));
  }

  ~HostFileLocatorTest() override {
    for (int handle : handles_) files_.close(handle);
  }

  TempDirectory temp_;
  testing::RecordingFiles files_;
  HostFileLocator locator_;
  OpenedFile opened_;

 private:
  HostError keep(HostError error) {
    if (error == HostError::kNone) handles_.push_back(opened_.handle);
    return error;
  }
  std::vector<int> handles_;
};

// The locator's rules hold alike with directory handles and without any.
class HostFileLocatorModes : public HostFileLocatorTest,
                             public ::testing::WithParamInterface<bool> {
 protected:
  HostFileLocatorModes() : HostFileLocatorTest(GetParam()) {}
};

INSTANTIATE_TEST_SUITE_P(, HostFileLocatorModes, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& test) {
                           return test.param ? "DirectoryHandles" : "WholePaths";
                         });

TEST_P(HostFileLocatorModes, FindsEntriesOfAnyLetterCase) {
  temp_.writeFile("Board/dEsc/Demo.Exd", "listed");
  struct stat info;
  ASSERT_EQ(::stat((temp_.path() / "Board/dEsc/Demo.Exd").c_str(), &info), 0);

  ASSERT_EQ(openInput("C:\\BOARD\\DESC\\DEMO.EXD"), HostError::kNone);
  EXPECT_EQ(readOpened(), "listed");
  EXPECT_FALSE(opened_.created);
  EXPECT_TRUE(opened_.identityKnown);
  EXPECT_EQ(opened_.identity.inode, static_cast<std::uint64_t>(info.st_ino));
  EXPECT_FALSE(opened_.identity.characterDevice);

  // For output an existing file is opened in place: nothing is cut, no second file appears.
  ASSERT_EQ(openOutput("C:/BOARD/DESC\\DEMO.EXD"), HostError::kNone);
  EXPECT_FALSE(opened_.created);
  EXPECT_TRUE(opened_.identityKnown);
  EXPECT_EQ(opened_.identity.inode, static_cast<std::uint64_t>(info.st_ino));
  writeOpened("L");
  EXPECT_EQ(temp_.readFile("Board/dEsc/Demo.Exd"), "Listed");
  EXPECT_EQ(namesIn("Board/dEsc"), std::vector<std::string>{"Demo.Exd"});
}

TEST_P(HostFileLocatorModes, PrefersTheEntryOfExactlyItsOwnCase) {
  temp_.writeFile("DIR/A.TXT", "upper dir");
  temp_.writeFile("dir/A.TXT", "lower dir");
  temp_.writeFile("x/demo.txt", "lower");
  temp_.writeFile("x/DEMO.TXT", "upper");
  temp_.writeFile("x/Demo.txt", "mixed");
  temp_.writeFile("y/demo.txt", "lower");
  temp_.writeFile("y/Demo.txt", "mixed");

  ASSERT_EQ(openInput("C:\\DIR\\A.TXT"), HostError::kNone);
  EXPECT_EQ(readOpened(), "upper dir");
  ASSERT_EQ(openInput("C:\\X\\DEMO.TXT"), HostError::kNone);
  EXPECT_EQ(readOpened(), "upper");
  ASSERT_EQ(openOutput("C:\\X\\DEMO.TXT"), HostError::kNone);
  writeOpened("U");
  EXPECT_EQ(temp_.readFile("x/DEMO.TXT"), "Upper");
  // Without an exact one, the first in byte order, for every open alike.
  ASSERT_EQ(openInput("C:\\Y\\DEMO.TXT"), HostError::kNone);
  EXPECT_EQ(readOpened(), "mixed");
  ASSERT_EQ(openOutput("C:\\Y\\DEMO.TXT"), HostError::kNone);
  writeOpened("M");
  EXPECT_EQ(temp_.readFile("y/Demo.txt"), "Mixed");
}

TEST_P(HostFileLocatorModes, CreatesAMissingFileUnderTheUpperCaseName) {
  fs::create_directories(temp_.path() / "desc");
  temp_.writeFile("desc/other.exd");
  ASSERT_EQ(openOutput("C:\\DESC\\DEMO.EXD"), HostError::kNone);
  EXPECT_TRUE(opened_.created);
  EXPECT_GE(opened_.handle, 0);
  EXPECT_EQ(namesIn("desc"), (std::vector<std::string>{"DEMO.EXD", "other.exd"}));

  // Once made, it is the file that later opens find: locked while it is open for output, and
  // opened in place once it is closed.
  const int made = opened_.handle;
  EXPECT_EQ(openOutput("C:\\DESC\\DEMO.EXD"), HostError::kLocked);
  opened_.handle = made;
  closeOpened();
  ASSERT_EQ(openOutput("C:\\DESC\\DEMO.EXD"), HostError::kNone);
  EXPECT_FALSE(opened_.created);
  ASSERT_EQ(openInput("C:\\DESC\\DEMO.EXD"), HostError::kNone);
  EXPECT_EQ(namesIn("desc"), (std::vector<std::string>{"DEMO.EXD", "other.exd"}));
}

TEST_P(HostFileLocatorModes, NulIsTheNullDeviceInAnyDirectory) {
  for (const char* path : {"C:\\NUL", "C:\\NUL.TXT", "C:\\MISSING\\NUL.EXD", "Q:\\NUL"}) {
    ASSERT_EQ(openOutput(path), HostError::kNone) << path;
    EXPECT_TRUE(opened_.identity.characterDevice) << path;
    EXPECT_FALSE(opened_.created) << path;
    ASSERT_EQ(openInput(path), HostError::kNone) << path;
    EXPECT_TRUE(opened_.identity.characterDevice) << path;
    EXPECT_EQ(readOpened(), "") << path;
  }
  EXPECT_TRUE(namesIn("").empty());
  EXPECT_EQ(openInput("C:\\NULL.TXT"), HostError::kNotFound);
  EXPECT_EQ(openInput("C:\\NUL\\A.TXT"), HostError::kNotDirectory);
}

TEST_P(HostFileLocatorModes, TellsAMissingDirectoryFromAMissingFile) {
  temp_.writeFile("desc/afile", "x");
  struct Case {
    const char* path;
    HostError input;
    HostError output;
  };
  const Case cases[] = {
      {"C:\\DESC\\NONE.TXT", HostError::kNotFound, HostError::kNone},
      {"C:\\NODIR\\A.TXT", HostError::kNotDirectory, HostError::kNotDirectory},
      {"C:\\DESC\\AFILE\\A.TXT", HostError::kNotDirectory, HostError::kNotDirectory},
      {"C:\\DESC\\\\A.TXT", HostError::kNotDirectory, HostError::kNotDirectory},
      {"C:\\DESC", HostError::kIsDirectory, HostError::kIsDirectory},
      {"C:\\DESC\\", HostError::kIsDirectory, HostError::kIsDirectory},
      {"C:\\", HostError::kIsDirectory, HostError::kIsDirectory},
      {"D:\\A.TXT", HostError::kNotDirectory, HostError::kNotDirectory},  // not mapped
      // No full path holds "." or "..", and none leads out of the drive's root.
      {"C:\\..\\A.TXT", HostError::kNotDirectory, HostError::kNotDirectory},
      {"C:\\DESC\\..", HostError::kNotDirectory, HostError::kNotDirectory},
      {"C:\\.\\DESC\\AFILE", HostError::kNotDirectory, HostError::kNotDirectory},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(openInput(c.path), c.input) << c.path;
    EXPECT_EQ(openOutput(c.path), c.output) << c.path;
  }
  EXPECT_EQ(namesIn("desc"), (std::vector<std::string>{"NONE.TXT", "afile"}));
}

TEST_P(HostFileLocatorModes, FollowsSymbolicLinksExceptAnOutputFileThatIsOne) {
  TempDirectory elsewhere;
  elsewhere.writeFile("Shared/readme.txt", "shared");
  fs::create_directory_symlink(elsewhere.path() / "Shared", temp_.path() / "Link");
  fs::create_symlink(elsewhere.path() / "Shared/readme.txt", temp_.path() / "alias.txt");
  fs::create_symlink(elsewhere.path() / "Shared/MADE.EXD", temp_.path() / "DANGLING.EXD");
  ASSERT_EQ(openInput("C:\\LINK\\README.TXT"), HostError::kNone);
  EXPECT_EQ(readOpened(), "shared");
  ASSERT_EQ(openInput("C:\\ALIAS.TXT"), HostError::kNone);
  EXPECT_EQ(readOpened(), "shared");
  ASSERT_EQ(openOutput("C:\\LINK\\NEW.EXD"), HostError::kNone);
  EXPECT_TRUE(fs::exists(elsewhere.path() / "Shared/NEW.EXD"));
  // A link as the file to be written, in any case, to a file or to nothing yet: refused, and
  // nothing is written or made where it points.
  for (const char* path : {"C:\\ALIAS.TXT", "C:\\DANGLING.EXD"}) {
    EXPECT_EQ(openOutput(path), HostError::kAccessDenied) << path;
  }
  EXPECT_EQ(elsewhere.readFile("Shared/readme.txt"), "shared");
  EXPECT_FALSE(elsewhere.exists("Shared/MADE.EXD"));
}

// The directories down to the working directory are the ones the run started in: a sibling
// whose name differs only in letter case (and so has the same full path) is never taken for
// one of them, whether it is a directory of exactly the full path's case, one first in byte
// order, or a file.
TEST(HostFileLocatorWorkingDirectory, WinsOverSiblingsThatDifferOnlyInCase) {
  struct Case {
    const char* here;
    const char* sibling;
    bool siblingIsFile;
  };
  const Case cases[] = {
      {"board", "BOARD", false},
      {"bbs", "Bbs", false},
      {"board", "BOARD", true},
      {"srv/board", "SRV/BOARD", false},  // a sibling of a directory above it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.here);
    TempDirectory temp;
    temp.writeFile(fs::path(c.here) / "IN.TXT", "here");
    fs::create_directories(temp.path() / c.here / "DESC");
    if (c.siblingIsFile) {
      temp.writeFile(c.sibling, "a file");
    } else {
      temp.writeFile(fs::path(c.sibling) / "IN.TXT", "sibling");
      fs::create_directories(temp.path() / c.sibling / "DESC");
    }
    testing::RecordingFiles files;
    DriveMap map = buildDriveMap("C=" + temp.string(), (temp.path() / c.here).string());
    MappedDrives drives(map, files);
    HostFileLocator locator(files, map);
    OpenedFile opened;
    ASSERT_EQ(openForInput(locator, resolvePath("IN.TXT", drives), opened), HostError::kNone);
    char text[16];
    std::size_t got = 0;
    files.read(opened.handle, text, sizeof text, got);
    files.close(opened.handle);
    EXPECT_EQ(std::string(text, got), "here");
    ASSERT_EQ(openForOutput(locator, resolvePath("DESC\\DEMO.EXD", drives), opened),
              HostError::kNone);
    files.close(opened.handle);
    EXPECT_TRUE(temp.exists(fs::path(c.here) / "DESC/DEMO.EXD"));
    if (!c.siblingIsFile) {
      EXPECT_TRUE(fs::is_empty(temp.path() / c.sibling / "DESC"));
    }
  }
}

TEST_P(HostFileLocatorModes, ListsADirectoryOnceAndCreatesEachFileWithOneCallAndItsLock) {
  temp_.writeFile("Board/Desc/old.exd", "old");
  constexpr int kFiles = 50;

  // The first file finds the directories and, missing, lists the one it goes into.
  ASSERT_EQ(openOutput("C:\\BOARD\\DESC\\F0.EXD"), HostError::kNone);
  EXPECT_EQ(files_.count(HostOp::kListDirectory), 3);  // the root, BOARD and DESC, in other case
  files_.reset();
  for (int i = 1; i < kFiles; ++i) {
    std::string path = "C:\\BOARD\\DESC\\F" + std::to_string(i) + ".EXD";
    ASSERT_EQ(openOutput(path), HostError::kNone) << path;
    EXPECT_TRUE(opened_.created);
    EXPECT_EQ(files_.total(), 2) << path;
    EXPECT_EQ(files_.count(HostOp::kCreateExclusive), 1) << path;
    EXPECT_EQ(files_.count(HostOp::kLock), 1) << path;
    closeOpened();
    files_.reset();
  }
  // A file made in the run is not kept in the listing, so the names kept do not grow with the
  // files made; opened again, it is found taken at the creation and opened in place.
  ASSERT_EQ(openOutput("C:\\BOARD\\DESC\\F7.EXD"), HostError::kNone);
  EXPECT_FALSE(opened_.created);
  EXPECT_EQ(files_.count(HostOp::kCreateExclusive), 1);
  EXPECT_EQ(files_.count(HostOp::kOpenWrite), 1);
  EXPECT_EQ(files_.count(HostOp::kListDirectory), 0);
  files_.reset();
  // The file of another case is found through the listing, without a search.
  ASSERT_EQ(openOutput("C:/BOARD/DESC/OLD.EXD"), HostError::kNone);
  EXPECT_FALSE(opened_.created);
  EXPECT_EQ(files_.count(HostOp::kOpenWrite), 1);
  EXPECT_EQ(files_.count(HostOp::kListDirectory), 0);
  EXPECT_EQ(namesIn("Board/Desc").size(), static_cast<std::size_t>(kFiles + 1));
}

TEST_P(HostFileLocatorModes, FilesOfExactCaseInAnUnlistedDirectoryNeedNoListing) {
  for (int i = 0; i < 5; ++i) temp_.writeFile("DESC/F" + std::to_string(i) + ".EXD", "x");
  ASSERT_EQ(openOutput("C:\\DESC\\F0.EXD"), HostError::kNone);
  files_.reset();
  for (int i = 1; i < 5; ++i) {
    ASSERT_EQ(openOutput("C:\\DESC\\F" + std::to_string(i) + ".EXD"), HostError::kNone);
  }
  EXPECT_EQ(files_.count(HostOp::kListDirectory), 0);
  EXPECT_EQ(files_.count(HostOp::kOpenWrite), 4);
  EXPECT_EQ(files_.total(), 12);  // each open, the identity of the file opened and its lock
}

TEST_P(HostFileLocatorModes, CopesWithChangesMadeBehindItsBack) {
  temp_.writeFile("desc/gone.exd", "x");
  ASSERT_EQ(openOutput("C:\\DESC\\FIRST.EXD"), HostError::kNone);  // lists desc

  // A file listed earlier and removed since is made again.
  fs::remove(temp_.path() / "desc/gone.exd");
  ASSERT_EQ(openOutput("C:\\DESC\\GONE.EXD"), HostError::kNone);
  EXPECT_TRUE(opened_.created);

  // A file made by someone else since the listing is opened, not replaced.
  temp_.writeFile("desc/LATE.EXD", "late");
  ASSERT_EQ(openOutput("C:\\DESC\\LATE.EXD"), HostError::kNone);
  EXPECT_FALSE(opened_.created);
  EXPECT_EQ(temp_.readFile("desc/LATE.EXD"), "late");
  temp_.writeFile("desc/late.in", "in");
  ASSERT_EQ(openInput("C:\\DESC\\LATE.IN"), HostError::kNone);
  EXPECT_EQ(readOpened(), "in");

  // A directory removed since it was found no longer holds anything.
  fs::remove_all(temp_.path() / "desc");
  EXPECT_EQ(openOutput("C:\\DESC\\NEW.EXD"), HostError::kNotDirectory);
  EXPECT_EQ(openOutput("C:\\DESC\\NEW.EXD"), HostError::kNotDirectory);
  fs::create_directories(temp_.path() / "Desc");
  EXPECT_EQ(openOutput("C:\\DESC\\NEW.EXD"), HostError::kNone);
  EXPECT_EQ(namesIn("Desc"), std::vector<std::string>{"NEW.EXD"});
}

// A directory removed and made again since it was found takes the next file at once: the
// directory that was found has gone, and its path is looked up again as the first open looked
// it up, in any letter case.
TEST_P(HostFileLocatorModes, ADirectoryRemovedAndMadeAgainTakesTheNextFile) {
  temp_.writeFile("desc/old.exd", "old");
  ASSERT_EQ(openOutput("C:\\DESC\\FIRST.EXD"), HostError::kNone);  // lists desc
  std::string current = "desc";
  for (const std::string again : {"desc", "Desc"}) {
    fs::remove_all(temp_.path() / current);
    fs::create_directory(temp_.path() / again);
    current = again;
    ASSERT_EQ(openOutput("C:\\DESC\\NEXT.EXD"), HostError::kNone) << again;
    EXPECT_TRUE(opened_.created) << again;
    EXPECT_EQ(namesIn(again), std::vector<std::string>{"NEXT.EXD"}) << again;
  }
}

// A FIFO or a socket planted under an output file's name is refused before a byte is written,
// whether a reader holds the FIFO (which takes nothing) or none does, and the open waits for
// nothing. Read, as a listing fed through it, a FIFO is opened.
TEST_P(HostFileLocatorModes, RefusesAnOutputFileThatIsNoFileNorCharacterDevice) {
  fs::create_directories(temp_.path() / "DESC");
  const fs::path fifo = temp_.path() / "DESC/PIPE.EXD";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(openOutput("C:\\DESC\\PIPE.EXD"), HostError::kAccessDenied) << "without a reader";
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(openOutput("C:\\DESC\\PIPE.EXD"), HostError::kAccessDenied) << "with a reader";
  char byte = 0;
  EXPECT_EQ(::read(reader, &byte, 1), 0) << "a byte reached the FIFO";
  ASSERT_EQ(openInput("C:\\DESC\\PIPE.EXD"), HostError::kNone);
  EXPECT_TRUE(opened_.identity.characterDevice);
  ::close(reader);

  const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(server, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = (temp_.path() / "DESC/SOCK.EXD").string();
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  ASSERT_EQ(::bind(server, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(openOutput("C:\\DESC\\SOCK.EXD"), HostError::kAccessDenied);
  ::close(server);
}

// Two runs whose output files meet (two locators on one directory, each holding its own
// handles as two processes do): a file open for output in one, made by it or found, is refused
// to the other with kLocked, and nothing of it is cut; closed, it is the other's. Reading it
// is not refused, and the null device takes no lock.
TEST_P(HostFileLocatorModes, AnOutputFileOpenInOneRunIsLockedToAnother) {
  temp_.writeFile("DESC/OLD.EXD", "old");
  HostFileLocator other(files_, driveMap());
  OpenedFile theirs;
  for (const char* path : {"C:\\DESC\\OLD.EXD", "C:\\DESC\\NEW.EXD"}) {
    ASSERT_EQ(openOutput(path), HostError::kNone) << path;
    EXPECT_EQ(openForOutput(other, path, theirs), HostError::kLocked) << path;
    ASSERT_EQ(openForInput(other, path, theirs), HostError::kNone) << path;
    files_.close(theirs.handle);
    closeOpened();
    ASSERT_EQ(openForOutput(other, path, theirs), HostError::kNone) << path;
    EXPECT_EQ(openOutput(path), HostError::kLocked) << path;
    files_.close(theirs.handle);
  }
  EXPECT_EQ(temp_.readFile("DESC/OLD.EXD"), "old");
  EXPECT_EQ(temp_.readFile("DESC/NEW.EXD"), "");
  ASSERT_EQ(openOutput("C:\\NUL"), HostError::kNone);
  ASSERT_EQ(openForOutput(other, "C:\\DESC\\NUL.EXD", theirs), HostError::kNone);
  files_.close(theirs.handle);
}

TEST_P(HostFileLocatorModes, AResolvedPathOpensTheFileOfTheDriveRoot) {
  temp_.writeFile("Bbs/Desc/keep", "");
  DriveMap map = buildDriveMap("C=" + temp_.string(), temp_.string() + "/Bbs");
  MappedDrives drives(map, files_);
  HostFileLocator locator(files_, map);

  std::string full = resolvePath("desc\\..\\Desc\\Demo.Exd", drives);
  EXPECT_EQ(full, "C:\\BBS\\DESC\\DEMO.EXD");
  ASSERT_EQ(openForOutput(locator, full, opened_), HostError::kNone);
  files_.close(opened_.handle);
  EXPECT_EQ(namesIn("Bbs/Desc"), (std::vector<std::string>{"DEMO.EXD", "keep"}));
}

// A directory that may be searched and written but not listed (an upload box): its names are
// the exact ones, a new file gets its upper-case name, and only the host's answer to the open
// itself gives an error. It is asked for its listing once.
TEST(HostFileLocatorListing, ADirectoryThatCannotBeListedIsSearchedByExactNames) {
  TempDirectory temp;
  temp.writeFile("DESC/old.exd", "lower");
  temp.writeFile("DESC/EXACT.EXD", "exact");
  temp.writeFile("DESC/SUB/A.TXT", "sub");
  testing::RecordingFiles files;  // real files, but a listing that the host refuses
  files.refuse(HostOp::kListDirectory, HostError::kAccessDenied);
  DriveMap map;
  map.roots['C' - 'A'] = temp.string();
  HostFileLocator locator(files, map);
  struct Case {
    const char* path;
    bool output;
    HostError error;
  };
  const Case cases[] = {
      {"C:\\DESC\\NEW.EXD", true, HostError::kNone},    // made
      {"C:\\DESC\\NEW.EXD", true, HostError::kNone},    // made before: opened
      {"C:\\DESC\\EXACT.EXD", true, HostError::kNone},  // opened in place
      {"C:\\DESC\\EXACT.EXD", false, HostError::kNone},
      {"C:\\DESC\\SUB\\A.TXT", false, HostError::kNone},
      {"C:\\DESC\\OLD.EXD", false, HostError::kNotFound},  // only another case is there
      {"C:\\DESC\\NONE.EXD", false, HostError::kNotFound},
      {"C:\\DESC\\NODIR\\A.TXT", false, HostError::kNotDirectory},
      {"C:\\DESC\\NODIR\\A.TXT", true, HostError::kNotDirectory},
  };
  for (const auto& c : cases) {
    OpenedFile opened;
    const HostError error =
        c.output ? openForOutput(locator, c.path, opened) : openForInput(locator, c.path, opened);
    EXPECT_EQ(error, c.error) << c.path << (c.output ? " for output" : " for input");
    if (error == HostError::kNone) files.close(opened.handle);
  }
  EXPECT_EQ(temp.files(), (std::vector<std::string>{"DESC/EXACT.EXD", "DESC/NEW.EXD",
                                                    "DESC/SUB/A.TXT", "DESC/old.exd"}));
  EXPECT_EQ(temp.readFile("DESC/EXACT.EXD"), "exact");
  EXPECT_EQ(files.count(HostOp::kListDirectory), 1);
}

// A directory that is there but cannot be listed for another reason keeps the host's reason:
// only a directory that has gone is a missing directory. No handle left for the listing is
// "too many files", not "path not found".
TEST(HostFileLocatorListing, AListingRefusedForAnotherReasonKeepsItsError) {
  for (HostError error : {HostError::kTooManyFiles, HostError::kIoError, HostError::kNotFound}) {
    TempDirectory temp;
    temp.writeFile("DESC/old.exd", "x");
    testing::RecordingFiles files;
    files.refuse(HostOp::kListDirectory, error);
    DriveMap map;
    map.roots['C' - 'A'] = temp.string();
    HostFileLocator locator(files, map);
    OpenedFile opened;
    const HostError expected = error == HostError::kNotFound ? HostError::kNotDirectory : error;
    // An output name in another case, and an input name in another case: both need the list.
    EXPECT_EQ(openForOutput(locator, "C:\\DESC\\NEW.EXD", opened), expected);
    EXPECT_EQ(openForInput(locator, "C:\\DESC\\OLD.EXD", opened), expected);
  }
}

// Memory running out while a new file is opened leaves no handle open on it: the locator
// needs no memory once the host has made the file.
TEST_P(HostFileLocatorModes, MemoryRunningOutLeavesNoNewFileOpen) {
  temp_.writeFile("DESC/old.exd", "x");
  ASSERT_EQ(openOutput("C:\\DESC\\FIRST.EXD"), HostError::kNone);  // DESC is listed now
  testing::startCountingAllocations();
  ASSERT_EQ(openOutput("C:\\DESC\\SECOND.EXD"), HostError::kNone);
  const std::size_t allocations = testing::stopCountingAllocations();
  int failedAfterCreating = 0;
  for (std::size_t n = 0; n < allocations; ++n) {
    files_.reset();
    const std::string name = "C:\\DESC\\NEW" + std::to_string(n) + ".EXD";
    OpenedFile opened;
    bool failed = false;
    testing::startCountingAllocations(static_cast<std::ptrdiff_t>(n));
    try {
      openForOutput(locator_, name, opened);
    } catch (const std::bad_alloc&) {
      failed = true;
    }
    testing::stopCountingAllocations();
    if (!failed) {
      files_.close(opened.handle);
    } else if (files_.count(HostOp::kCreateExclusive) > 0) {
      ++failedAfterCreating;
      EXPECT_EQ(files_.count(HostOp::kClose), files_.count(HostOp::kCreateExclusive)) << name;
    }
  }
  EXPECT_EQ(failedAfterCreating, 0);
}

// An open in another directory than the last one's, failed at each of its allocations in turn
// (its directory part is too long for the store of the last one), never leaves the next open
// in the last directory taking the other for it.
TEST_P(HostFileLocatorModes, AFailedOpenElsewhereLeavesTheLastDirectoryItsOwn) {
  fs::create_directories(temp_.path() / "BOARDDIR/DESCRIPT/ELSEWHER/FURTHER");
  const std::string desc = "C:\\BOARDDIR\\DESCRIPT\\";
  const std::string elsewhere = desc + "ELSEWHER\\FURTHER\\";
  // At most as many as the first opens in both make.
  testing::startCountingAllocations();
  ASSERT_EQ(openOutput(desc + "FIRST.EXD"), HostError::kNone);
  ASSERT_EQ(openOutput(elsewhere + "FIRST.EXD"), HostError::kNone);
  const std::size_t allocations = testing::stopCountingAllocations();
  for (std::size_t n = 0; n < allocations; ++n) {
    HostFileLocator locator(files_, driveMap());
    OpenedFile opened;
    ASSERT_EQ(openForOutput(locator, desc + "A" + std::to_string(n) + ".EXD", opened),
              HostError::kNone);
    files_.close(opened.handle);
    testing::startCountingAllocations(static_cast<std::ptrdiff_t>(n));
    try {
      if (openForOutput(locator, elsewhere + "B" + std::to_string(n) + ".EXD", opened) ==
          HostError::kNone) {
        files_.close(opened.handle);
      }
    } catch (const std::bad_alloc&) {
    }
    testing::stopCountingAllocations();
    ASSERT_EQ(openForOutput(locator, desc + "C" + std::to_string(n) + ".EXD", opened),
              HostError::kNone);
    files_.close(opened.handle);
    EXPECT_TRUE(fs::exists(temp_.path() / "BOARDDIR/DESCRIPT" / ("C" + std::to_string(n) + ".EXD")))
        << "allocation " << n;
  }
}

// Each directory is held by a handle taken from its parent's by the host name found, the drive
// root's by its host path; every other call reaches its one name relative to a handle, and the
// handles are released with the locator.
TEST(HostFileLocatorHandles, ReachEveryNameRelativeToItsDirectory) {
  TempDirectory temp;
  temp.writeFile("Board/readme.txt", "readme");
  fs::create_directories(temp.path() / "Board/Desc");
  testing::RecordingFiles files;
  std::set<int> held;
  {
    DriveMap map;
    map.roots['C' - 'A'] = temp.string();
    HostFileLocator locator(files, map);
    OpenedFile opened;
    for (const char* path : {"C:\\BOARD\\DESC\\A.EXD", "C:\\BOARD\\DESC\\B.EXD"}) {
      ASSERT_EQ(openForOutput(locator, path, opened), HostError::kNone) << path;
      files.close(opened.handle);
    }
    ASSERT_EQ(openForInput(locator, "C:\\BOARD\\DESC\\A.EXD", opened), HostError::kNone);
    files.close(opened.handle);
    ASSERT_EQ(openForInput(locator, "C:\\BOARD\\README.TXT", opened), HostError::kNone);
    files.close(opened.handle);

    std::vector<std::string> directories;
    for (const auto& call : files.trace()) {
      if (call.op == HostOp::kOpenDirectory) {
        directories.push_back(call.path);
        held.insert(call.handle);
        if (call.path == temp.string()) {
          EXPECT_EQ(call.directory, kWholePath);
          continue;
        }
      }
      if (!call.path.empty()) {
        EXPECT_TRUE(held.count(call.directory) == 1)
            << testing::hostOpName(call.op) << " " << call.path;
        EXPECT_EQ(call.path.find('/'), std::string::npos) << call.path;
      }
    }
    EXPECT_EQ(directories, (std::vector<std::string>{temp.string(), "Board", "Desc"}));
  }
  std::set<int> closed;
  for (const auto& call : files.trace()) {
    if (call.op == HostOp::kClose && held.count(call.handle) == 1) closed.insert(call.handle);
  }
  EXPECT_EQ(closed, held);
  EXPECT_EQ(temp.files(),
            (std::vector<std::string>{"Board/Desc/A.EXD", "Board/Desc/B.EXD", "Board/readme.txt"}));
}

// A directory moved away during the run, and a link to elsewhere put in its place, is not
// followed: the files go on into the directory that was found.
TEST_F(HostFileLocatorTest, ADirectoryReplacedAfterItWasFoundIsNotFollowed) {
  TempDirectory elsewhere;
  temp_.writeFile("desc/old.exd", "old");
  ASSERT_EQ(openOutput("C:\\DESC\\FIRST.EXD"), HostError::kNone);
  fs::rename(temp_.path() / "desc", temp_.path() / "moved");
  fs::create_directory_symlink(elsewhere.path(), temp_.path() / "desc");

  ASSERT_EQ(openOutput("C:\\DESC\\SECOND.EXD"), HostError::kNone);
  EXPECT_TRUE(opened_.created);
  ASSERT_EQ(openInput("C:\\DESC\\OLD.EXD"), HostError::kNone);
  EXPECT_EQ(readOpened(), "old");
  EXPECT_EQ(namesIn("moved"), (std::vector<std::string>{"FIRST.EXD", "SECOND.EXD", "old.exd"}));
  EXPECT_TRUE(elsewhere.files().empty());
}

std::size_t openHandleCount() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// At most kMaxDirectoryHandles directories are held; those found beyond them are reached by
// their whole host paths, as well as ever, and no handle outlives the locator.
TEST(HostFileLocatorHandles, AreHeldOnAtMostTheirBoundOfDirectories) {
  constexpr int kDirectories = HostFileLocator::kMaxDirectoryHandles + 8;
  TempDirectory temp;
  for (int i = 0; i < kDirectories; ++i) {
    fs::create_directories(temp.path() / ("d" + std::to_string(i)));
  }
  testing::RecordingFiles files;
  const std::size_t before = openHandleCount();
  {
    DriveMap map;
    map.roots['C' - 'A'] = temp.string();
    HostFileLocator locator(files, map);
    for (int round = 0; round < 2; ++round) {
      for (int i = 0; i < kDirectories; ++i) {
        const std::string path = "C:\\D" + std::to_string(i) + "\\F.EXD";
        OpenedFile opened;
        ASSERT_EQ(openForOutput(locator, path, opened), HostError::kNone) << path;
        EXPECT_EQ(opened.created, round == 0) << path;
        files.close(opened.handle);
      }
    }
    EXPECT_EQ(files.count(HostOp::kOpenDirectory), HostFileLocator::kMaxDirectoryHandles);
    EXPECT_EQ(openHandleCount(), before + HostFileLocator::kMaxDirectoryHandles);
  }
  EXPECT_EQ(openHandleCount(), before);
  EXPECT_EQ(temp.files().size(), static_cast<std::size_t>(kDirectories));
}

// The Linux path of a full path: the host path of the deepest directory of it found so far,
// then the rest of its names as they stand, the last one in the host's spelling when its
// directory was listed; nothing on a drive that is not mapped. It asks the host nothing.
TEST_P(HostFileLocatorModes, TellsWhereAFullPathLiesOnTheHostAsFarAsItsDirectoriesWereFound) {
  temp_.writeFile("Board/desc/Demo.exd", "x");
  fs::create_directories(temp_.path() / "Board/lists");
  const std::string root = temp_.string();
  EXPECT_EQ(locator_.hostPlace("C:\\BOARD\\DESC\\DEMO.EXD").path, root + "/BOARD/DESC/DEMO.EXD");
  ASSERT_EQ(openInput("C:\\BOARD\\DESC\\DEMO.EXD"), HostError::kNone);
  EXPECT_EQ(openInput("C:\\BOARD\\LISTS\\GONE\\X.LST"), HostError::kNotDirectory);
  const int calls = files_.total();
  struct Case {
    const char* fullPath;
    std::string path;
    std::size_t found;
  };
  const std::vector<Case> cases = {
      {"C:\\BOARD\\DESC\\DEMO.EXD", root + "/Board/desc/Demo.exd", root.size() + 11},
      {"C:\\BOARD\\DESC\\NEW.EXD", root + "/Board/desc/NEW.EXD", root.size() + 11},
      {"C:\\BOARD/LISTS\\GONE\\X.LST", root + "/Board/lists/GONE/X.LST", root.size() + 12},
      {"C:\\OTHER\\X", root + "/OTHER/X", root.size()},
      {"C:", root, root.size()},
      {"D:\\X", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fullPath);
    const HostPlace place = locator_.hostPlace(c.fullPath);
    EXPECT_EQ(place.path, c.path);
    EXPECT_EQ(place.found, c.found);
  }
  EXPECT_EQ(files_.total(), calls);
}

}  // namespace
}  // namespace duskave
