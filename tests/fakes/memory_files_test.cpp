// The files in memory answer as the host's files do: the same series of calls on the same tree,
// once on a temporary directory through PosixFiles and once in memory, gives the same answers.
#include "fakes/memory_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fakes/recording_files.h"
#include "host/posix_files.h"
#include "support/in_process_run.h"
#include "support/temp_directory.h"

namespace duskave::testing {
namespace {

// The answers of the files to a series of calls on the tree DIR/FILE.TXT ("abc"), DIR/SUB/ and
// EMPTY/ under the root, as text: every error, kind, identity compared and byte read.
std::string answers(HostFiles& files, const std::string& root) {
  std::ostringstream out;
  auto note = [&out](const char* call, HostError error) {
    out << call << " -> " << static_cast<int>(error) << "\n";
  };
  auto readAll = [&](int handle) {
    std::string text;
    // Two bytes, so that even "abc" takes several reads and the position between them is tested: 2
    // bytes, 1 byte, then 0 to end the loop.
    char buffer[2];
    std::size_t got = 0;
    HostError error;
    while ((error = files.read(handle, buffer, sizeof buffer, got)) == HostError::kNone &&
           got > 0) {
      text.append(buffer, got);
    }
    out << "  read \"" << text << "\" then " << static_cast<int>(error) << "\n";
  };
  // The count taken is noted apart from the error, since a write can succeed and take fewer bytes
  // than offered.
  auto write = [&](int handle, const std::string& text) {
    std::size_t written = 0;
    note("  write", files.write(handle, text.data(), text.size(), written));
    out << "  took " << written << "\n";
  };
  int dir = -1, handle = -1, other = -1;

  note("openDirectory DIR", files.openDirectory(kWholePath, root + "/DIR", dir));
  note("openDirectory a file", files.openDirectory(kWholePath, root + "/DIR/FILE.TXT", handle));
  note("openDirectory a missing one", files.openDirectory(kWholePath, root + "/NONE", handle));
  note("openDirectory SUB from DIR", files.openDirectory(dir, "SUB", handle));
  note("close it", files.close(handle));

  note("openRead FILE.TXT", files.openRead(dir, "FILE.TXT", handle));
  readAll(handle);
  FileIdentity first, second;
  note("identify it", files.identify(handle, first));
  // This second handle stays open beside the first until the locks have been tried; it has its own
  // position, still at 0.
  note("openRead FILE.TXT by its whole path",
       files.openRead(kWholePath, root + "/DIR/FILE.TXT", other));
  note("identify it", files.identify(other, second));
  // Inode and device numbers differ between the host and memory, so only whether the two
  // identities agree goes into the text.
  out << "  same file " << (first.device == second.device && first.inode == second.inode)
      << ", device " << second.characterDevice << ", kind " << static_cast<int>(second.kind)
      << "\n";
  note("close the first", files.close(handle));
  // Nothing may be opened between these two closes: the host can give a freed number out again,
  // and the second close would then hit another file.
  note("close it again", files.close(handle));
  note("openRead a missing file", files.openRead(dir, "NONE", handle));
  note("openRead in a missing directory", files.openRead(dir, "NONE/X", handle));
  note("openRead below a file", files.openRead(dir, "FILE.TXT/X", handle));
  note("openRead a directory", files.openRead(dir, "SUB", handle));
  // Opening the directory succeeds, and the error comes only from the first read.
  readAll(handle);
  note("close it", files.close(handle));

  note("openWrite FILE.TXT", files.openWrite(dir, "FILE.TXT", handle));
  note("lockExclusive it", files.lockExclusive(handle));
  note("lockExclusive it again", files.lockExclusive(handle));
  // Refused although both handles are in one process, because the lock belongs to the open and not
  // to the process.
  note("lockExclusive the reader of the same file", files.lockExclusive(other));
  // Overwrites from position 0 without cutting: "abc" becomes "XYc", which the other handle then
  // reads from its own start.
  write(handle, "XY");
  readAll(other);  // the second reader sees the bytes written in place
  note("truncateToEmpty", files.truncateToEmpty(handle));
  // The cut has put the position back to 0, so the file holds just "new", with no gap where "XY"
  // was.
  write(handle, "new");
  note("close it", files.close(handle));
  note("lockExclusive the reader, the lock released", files.lockExclusive(other));
  note("close the reader", files.close(other));
  note("openWrite a missing file", files.openWrite(dir, "NONE", handle));
  note("openWrite a directory", files.openWrite(dir, "SUB", handle));

  note("createExclusive FILE.TXT", files.createExclusive(dir, "FILE.TXT", handle));
  note("createExclusive SUB", files.createExclusive(dir, "SUB", handle));
  note("createExclusive in a missing directory", files.createExclusive(dir, "NONE/X", handle));
  note("createExclusive below a file", files.createExclusive(dir, "FILE.TXT/X", handle));
  note("createExclusive NEW.TXT", files.createExclusive(dir, "NEW.TXT", handle));
  write(handle, "n");
  note("close it", files.close(handle));

  for (const char* name : {"FILE.TXT", "SUB", "NONE", "NONE/X", "FILE.TXT/X", "../EMPTY"}) {
    // Set to a kind that none of these entries has, so that a call which leaves it alone shows in
    // the text.
    EntryKind kind = EntryKind::kOther;
    note(("entryKind " + std::string(name)).c_str(), files.entryKind(dir, name, kind));
    out << "  kind " << static_cast<int>(kind) << "\n";
  }
  for (const char* name : {".", "FILE.TXT", "NONE", "../EMPTY"}) {
    // The old entry must be gone afterwards, also when the call fails.
    std::vector<std::string> names = {"left over"};
    note(("listDirectory " + std::string(name)).c_str(), files.listDirectory(dir, name, names));
    // The host lists in no fixed order; without sorting, equal directories could give different
    // texts.
    std::sort(names.begin(), names.end());
    for (const std::string& entry : names) out << "  " << entry << "\n";
  }
  for (const char* name : {"/DIR", "/DIR/FILE.TXT", "/NONE"}) {
    out << "canQueryFreeSpace " << name << " " << files.canQueryFreeSpace(root + name) << "\n";
  }

  note("openRead the null device", files.openRead(kWholePath, "/dev/null", handle));
  readAll(handle);
  note("identify it", files.identify(handle, first));
  out << "  device " << first.characterDevice << ", kind " << static_cast<int>(first.kind) << "\n";
  note("close it", files.close(handle));
  note("openWrite the null device", files.openWrite(kWholePath, "/dev/null", handle));
  // All 4 bytes are taken though none is kept; the cut that follows notes how a device answers it.
  write(handle, "gone");
  note("truncateToEmpty", files.truncateToEmpty(handle));
  note("close it", files.close(handle));

  // Read at the end through new handles, to show that the changes are in the files and not only in
  // the handles that made them.
  note("openRead FILE.TXT", files.openRead(dir, "FILE.TXT", handle));
  readAll(handle);
  note("close it", files.close(handle));
  note("openRead NEW.TXT", files.openRead(dir, "NEW.TXT", handle));
  readAll(handle);
  note("close it", files.close(handle));
  note("close DIR", files.close(dir));
  return out.str();
}

TEST(MemoryFiles, AnswersAsTheHostsFilesDo) {
  TempDirectory temp;
  temp.writeFile("DIR/FILE.TXT", "abc");
  std::filesystem::create_directories(temp.path() / "DIR/SUB");
  std::filesystem::create_directories(temp.path() / "EMPTY");
  PosixFiles host;
  // The series changes its tree, so each side needs one of its own, built alike.
  const std::string expected = answers(host, temp.string());

  MemoryFiles memory;
  // The same root string as on the disk, so that whole paths can be passed to both sides
  // unchanged.
  memory.addFile(temp.string() + "/DIR/FILE.TXT", "abc");
  memory.addDirectory(temp.string() + "/DIR/SUB");
  memory.addDirectory(temp.string() + "/EMPTY");
  EXPECT_EQ(answers(memory, temp.string()), expected);
  // Every open that succeeded in the series has been closed, DIR last.
  EXPECT_EQ(memory.openHandles(), 0u);
  // The null device lies outside this root and is not listed; "XYc" has given way to "new".
  EXPECT_EQ(memory.filesBelow(temp.string()),
            (std::map<std::string, std::string>{{"DIR/FILE.TXT", "new"}, {"DIR/NEW.TXT", "n"}}));
}

// A whole run makes the same host calls, with the same answers, on a board in memory as on the
// same board on the disk, and leaves the same files: a description file made, one cut and
// written again, one in a directory of other letter case, and the null device.
TEST(MemoryFiles, AWholeRunMakesTheSameCallsAsOnTheDisk) {
  const std::map<std::string, std::string> board = {
      {"DUSKAVE.CFG", "Example Board\r\nC:\\DESC\\\r\nLISTS\\FILES.LST\r\n14\r\n"},
      {"Lists/files.lst",
       "DEMO.ZIP     A demonstration\r\n             and more\r\nOLD.ARC      Again\r\n"
       "NUL.TXT      Nowhere\r\n"},
      {"DESC/OLD.EXD", std::string(600, 'o')},
  };
  struct Seen {
    std::string calls;
    std::map<std::string, std::string> files;
    InProcessResult run;
  };
  // Both sides run under RecordingFiles, so the trace is taken in the same way for each.
  auto runOn = [](HostFiles& host, const std::string& root) {
    Seen seen;
    RecordingFiles files(host);
    seen.run = runInProcess(files, root);
    for (const RecordingFiles::Call& call : files.trace()) {
      seen.calls += std::string(hostOpName(call.op)) + " " + call.path + " " +
                    (call.directory == kWholePath ? "whole" : "held") + " \"" + call.bytes +
                    "\" -> " + std::to_string(static_cast<int>(call.result)) + "\n";
    }
    return seen;
  };

  TempDirectory temp;
  for (const auto& [name, bytes] : board) temp.writeFile(name, bytes);
  PosixFiles host;
  Seen disk = runOn(host, temp.string());
  for (const std::string& name : temp.files()) disk.files[name] = temp.readFile(name);

  MemoryFiles memory;
  for (const auto& [name, bytes] : board) memory.addFile(temp.string() + "/" + name, bytes);
  Seen inMemory = runOn(memory, temp.string());
  // Taken after the run, like the disk's files above, so that the two maps show what each run
  // left.
  inMemory.files = memory.filesBelow(temp.string());

  // Stops here with the program's output if the run on the disk failed; two runs that fail alike
  // would agree and prove nothing about the board.
  ASSERT_EQ(disk.run.status, 0) << disk.run.output;
  EXPECT_EQ(inMemory.run.status, disk.run.status);
  EXPECT_EQ(inMemory.run.output, disk.run.output);
  EXPECT_EQ(inMemory.calls, disk.calls);
  EXPECT_EQ(inMemory.files, disk.files);
  // Three files went in and four come out, which shows that the run did write.
  EXPECT_EQ(disk.files.size(), board.size() + 1);  // DESC/DEMO.EXD made
  EXPECT_EQ(memory.openHandles(), 0u);
}

}  // namespace
}  // namespace duskave::testing
