// Whole runs of the program on a real board directory, failed on purpose at every host file
// call and at every allocation the run makes, one point per run. Each failed run must end with
// the error that belongs to the failure, report the call in progress, and lose no line: every
// description file closed before the failure is complete, the one open at the failure holds
// every line written to it before it, and nothing else on the board changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <new>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/call_site.h"
#include "app/run_sequence.h"
#include "base/run_time_error.h"
#include "fakes/fake_tick_source.h"
#include "fakes/recording_files.h"
#include "runtime/run_end.h"
#include "support/call_site_descriptions.h"
#include "support/failing_allocator.h"
#include "support/in_process_run.h"
#include "support/run_time_errors.h"
#include "support/temp_directory.h"

namespace duskave {

using testing::callSiteDescription;
using testing::reportText;
namespace {

namespace fs = std::filesystem;
using testing::HostOp;
using testing::RecordingFiles;
using Files = std::map<std::string, std::string>;

std::string crlf(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

// The board: the configuration, a listing of three entries that spans several 512-byte reads,
// a first description file that spans several write-outs, a description file left from an
// earlier run (longer than its new content, so that a missing cut would show), and two files
// the run has no business with.
Files boardFiles() {
  std::vector<std::string> listing = {"ALPHA.ZIP    First file of the board, with a long story"};
  for (int i = 1; i <= 14; ++i) {
    char line[128];
    std::snprintf(line, sizeof line,
                  "             continuation %02d of ALPHA, padded out to a good length xxxxxxx",
                  i);
    listing.push_back(line);
  }
  listing.push_back("BETA.ARC     Second file");
  listing.push_back("             its only continuation");
  listing.push_back("             and another one");
  listing.push_back("GAMMA.LZH    Third file");
  listing.push_back("             the last line of the listing");
  std::string stale;
  for (int i = 0; i < 40; ++i) stale += "stale description line from an earlier run\r\n";
  return {
      {"DUSKAVE.CFG", crlf({"Example Board", "C:\\DESC\\", "FILES.LST", "14"})},
      {"FILES.LST", crlf(listing)},
      {"DESC/BETA.EXD", stale},
      {"DESC/KEEP.TXT", "not a description file\r\n"},
      {"README", "the board's own notes\n"},
  };
}

Files readAll(const fs::path& root) {
  Files files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    files[fs::relative(entry.path(), root).generic_string()] =
        std::string(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

struct RunResult {
  int status = -1;
  std::vector<CallSite> tickStarts;  // the call site of every start of the ticks
  std::size_t allocations = 0;       // counted on the run's thread, when counting
  std::string output;
  std::vector<RecordingFiles::Call> trace;
  Files files;
};

// One whole run on a fresh copy of the board, redirected, silent, with ticks as fast as the
// engine takes them.
// `watchFailure`: the error the signal watch fails to start with (0: it starts);
// `failTicksAt`: the call site whose first start of the ticks gets no thread.
RunResult runOnBoard(std::optional<RecordingFiles::Fault> fault, std::ptrdiff_t failAllocation = -2,
                     ErrorCode watchFailure = kNoError,
                     std::optional<CallSite> failTicksAt = std::nullopt) {
  TempDirectory board;
  for (const auto& [name, bytes] : boardFiles()) board.writeFile(name, bytes);
  RecordingFiles files(fault);
  files.setMarker([] { return testing::countedAllocationFailed(); });
  // Ticks as fast as the engine takes them; a tune's first start refused when asked.
  testing::FakeTickSource ticks(std::chrono::microseconds(0));
  if (failTicksAt) ticks.failStartIn(*failTicksAt);
  RunResult result;
  {
    testing::InProcessRun run(files, board.string(), &ticks, watchFailure);
    if (failAllocation >= -1) testing::startCountingAllocations(failAllocation);
    try {
      result.status = runDuskave(run.parts).status;
    } catch (const std::bad_alloc&) {
      result.status = -2;  // the failure escaped the run
    }
    if (failAllocation >= -1) result.allocations = testing::stopCountingAllocations();
    result.output = std::move(run.output.written);
  }
  result.tickStarts = ticks.startSites();
  result.trace = files.trace();
  result.files = readAll(board.path());
  return result;
}

// The description files of a clean run: where in the trace each was opened and closed.
struct DescriptionFile {
  std::string name;       // relative to the board
  std::size_t openStart;  // the first call of its open
  std::size_t opened;     // the last call of its open
  std::size_t closed;     // the call that closed it
  int handle;
  std::size_t entryLine;  // its entry line's index in the listing
};

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find("\r\n", from)) != std::string::npos; from = at + 2) {
    lines.push_back(text.substr(from, at + 2 - from));
  }
  return lines;
}

// The host handles that the run opened and never closed.
std::set<int> handlesLeftOpen(const std::vector<RecordingFiles::Call>& trace) {
  std::set<int> open;
  for (const auto& call : trace) {
    const bool opens = call.op == HostOp::kOpenDirectory || call.op == HostOp::kOpenRead ||
                       call.op == HostOp::kOpenWrite || call.op == HostOp::kCreateExclusive ||
                       call.op == HostOp::kOpenStandard;
    if (opens && call.result == HostError::kNone) open.insert(call.handle);
    if (call.op == HostOp::kClose) open.erase(call.handle);
  }
  return open;
}

// Whether call k closes a handle on a directory: the locator releases those at the end, and no
// data can be lost there, so a failure of that close is no error of the run.
bool closesADirectoryHandle(const std::vector<RecordingFiles::Call>& trace, std::size_t k) {
  if (trace[k].op != HostOp::kClose) return false;
  for (std::size_t i = k; i-- > 0;) {
    if (trace[i].handle == trace[k].handle && trace[i].result == HostError::kNone &&
        trace[i].op != HostOp::kClose) {
      return trace[i].op == HostOp::kOpenDirectory;
    }
  }
  return false;
}

class WholeRunFaults : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    clean_ = new RunResult(runOnBoard(std::nullopt));
    original_ = new Files(boardFiles());
    descriptions_ = new std::vector<DescriptionFile>();
    const auto& trace = clean_->trace;
    const std::vector<std::string> listing = splitLines(original_->at("FILES.LST"));
    for (std::size_t i = 0; i < trace.size(); ++i) {
      const auto& call = trace[i];
      const bool opens = call.op == HostOp::kCreateExclusive || call.op == HostOp::kOpenWrite;
      if (!opens || call.site != CallSite::kConvOpenDescription || call.handle < 0) continue;
      DescriptionFile file;
      file.name = "DESC/" + fs::path(call.path).filename().string();
      // The open ends with the calls that follow it for the same open (the file's identity).
      file.openStart = i;
      while (file.openStart > 0 &&
             trace[file.openStart - 1].site == CallSite::kConvOpenDescription) {
        --file.openStart;
      }
      file.opened = i;
      while (file.opened + 1 < trace.size() &&
             trace[file.opened + 1].site == CallSite::kConvOpenDescription) {
        ++file.opened;
      }
      file.handle = call.handle;
      file.closed = trace.size();
      for (std::size_t j = i + 1; j < trace.size(); ++j) {
        if (trace[j].op == HostOp::kClose && trace[j].handle == call.handle) {
          file.closed = j;
          break;
        }
      }
      const std::string stem = fs::path(call.path).stem().string();
      file.entryLine = 0;
      for (std::size_t line = 0; line < listing.size(); ++line) {
        if (listing[line].rfind(stem + ".", 0) == 0) file.entryLine = line;
      }
      descriptions_->push_back(file);
    }
  }
  static void TearDownTestSuite() {
    delete clean_;
    delete original_;
    delete descriptions_;
  }

  // The listing lines the conversion has finished with before call k. The listing is read in
  // 512-byte pieces; a line is done when its line end came with the pieces read before k
  // (a line whose LF is the first byte of the next piece is still being read).
  static std::size_t linesDoneBefore(std::size_t k) {
    std::size_t bytesRead = 0;
    int listingHandle = -1;
    for (std::size_t i = 0; i < k; ++i) {
      const auto& call = clean_->trace[i];
      if (call.op == HostOp::kOpenRead && call.site == CallSite::kConvOpenListing) {
        listingHandle = call.handle;
      }
      if (call.op == HostOp::kRead && call.handle == listingHandle) bytesRead += call.bytes.size();
    }
    if (listingHandle < 0) return 0;
    std::size_t done = 0, end = 0;
    for (const auto& line : splitLines(original_->at("FILES.LST"))) {
      end += line.size();
      if (end <= bytesRead) ++done;
    }
    return done;
  }

  // What the board must hold after a run failed at call k; shortWrite: that call was a write
  // that took half of its bytes.
  static Files expectedAfterFailureAt(std::size_t k, bool shortWrite) {
    Files expected = *original_;
    const auto& trace = clean_->trace;
    for (const DescriptionFile& file : *descriptions_) {
      const std::string& complete = clean_->files.at(file.name);
      if (file.openStart <= k && k <= file.opened) {
        // Its own open failed: made empty when the host had created it (its lock failed),
        // and otherwise as the board had it.
        for (std::size_t i = file.openStart; i < k; ++i) {
          if (trace[i].op == HostOp::kCreateExclusive && trace[i].result == HostError::kNone) {
            expected[file.name] = "";
          }
        }
        continue;
      }
      if (file.opened >= k) continue;  // not reached: as the board had it
      if (file.closed < k) {
        expected[file.name] = complete;
        continue;
      }
      const auto& failing = trace[k];
      const bool ownCall = failing.handle == file.handle &&
                           (failing.op == HostOp::kWrite || failing.op == HostOp::kTruncate ||
                            failing.op == HostOp::kClose);
      if (ownCall) {
        // Its own write-out, cut or close failed: it holds what the host took before that
        // (and the part that a short write took), over the old content until it was cut.
        std::string held;
        bool cut = false;
        for (std::size_t i = file.opened + 1; i < k; ++i) {
          if (trace[i].handle != file.handle) continue;
          if (trace[i].op == HostOp::kTruncate) cut = true;
          if (trace[i].op == HostOp::kWrite) held += trace[i].bytes;
        }
        if (failing.op == HostOp::kWrite && shortWrite) {
          held += failing.bytes.substr(0, failing.bytes.size() / 2);
        }
        if (failing.op == HostOp::kClose) held = complete;
        const bool existed = original_->count(file.name) != 0;
        if (!cut && existed && held.empty()) {
          expected[file.name] = original_->at(file.name);
        } else {
          expected[file.name] = held;
        }
        continue;
      }
      // Open when another call failed: the header and every line the conversion had done.
      const std::size_t done = linesDoneBefore(k);
      const std::vector<std::string> lines = splitLines(complete);
      const std::size_t keep = std::min(lines.size(), 4 + (done - file.entryLine));
      std::string held;
      for (std::size_t i = 0; i < keep; ++i) held += lines[i];
      expected[file.name] = held;
    }
    return expected;
  }

  static RunResult* clean_;
  static Files* original_;
  static std::vector<DescriptionFile>* descriptions_;
};

RunResult* WholeRunFaults::clean_ = nullptr;
Files* WholeRunFaults::original_ = nullptr;
std::vector<DescriptionFile>* WholeRunFaults::descriptions_ = nullptr;

// After a run that failed between two host calls (at an allocation), before clean call k: the
// files closed before are complete, those not reached are as they were, and the one open then
// holds, in whole lines, at least every line the conversion had finished at its last read of
// the listing before the failure, and no line the clean run had not given it by call k.
void expectNoLineLost(const Files& held, const Files& original, const RunResult& clean,
                      const std::vector<DescriptionFile>& descriptions, std::size_t k,
                      std::size_t linesAtLastRead, CallSite site, const std::string& where) {
  Files rest = held;
  for (const DescriptionFile& file : descriptions) {
    const auto found = held.find(file.name);
    const std::string got = found == held.end() ? "<none>" : found->second;
    rest.erase(file.name);
    const auto before = original.find(file.name);
    const std::string untouched = before == original.end() ? "<none>" : before->second;
    const std::string& complete = clean.files.at(file.name);
    if (file.closed < k) {
      EXPECT_EQ(got, complete) << where << ": " << file.name << " closed before, not complete";
    } else if (site == CallSite::kConvOpenDescription && file.openStart <= k &&
               k <= file.opened + 1) {
      // Its own open failed, perhaps after the host had made the file: nothing written.
      const bool unchanged = got == untouched || (untouched == "<none>" && got.empty());
      EXPECT_TRUE(unchanged) << where << ": " << file.name << " written by a failed open";
    } else if (file.opened >= k) {
      EXPECT_EQ(got, untouched) << where << ": " << file.name << " touched before its open";
    } else {
      const std::vector<std::string> lines = splitLines(complete);
      std::string prefix;
      std::size_t count = 0;
      while (prefix.size() < got.size() && count < lines.size()) prefix += lines[count++];
      EXPECT_EQ(got, prefix) << where << ": " << file.name << " is no whole-line prefix";
      std::size_t atLeast = 0;
      if (linesAtLastRead > file.entryLine) atLeast = 4 + (linesAtLastRead - file.entryLine);
      EXPECT_GE(count, std::min(atLeast, lines.size())) << where << ": " << file.name;
    }
  }
  for (const auto& [name, bytes] : original) {
    if (rest.count(name) == 0) continue;
    EXPECT_EQ(rest.at(name), bytes) << where << ": " << name << " changed";
    rest.erase(name);
  }
  EXPECT_TRUE(rest.empty()) << where << ": files made that the run does not make";
}

// A failure to inject at one call, and the error the run must end with (kNoError: it ends
// normally).
struct InjectedFault {
  HostError error;
  bool shortWrite;
  ErrorCode code;
  const char* name;
};

bool opensForInput(CallSite site) {
  return site == CallSite::kConfigOpen || site == CallSite::kConvOpenListing;
}

// The host failures that each call can meet, with the error that the channels give each one:
// an open for input 53 for a missing file, 76 for a missing directory, 67 without a handle, 70
// on a read-only medium, 57 for an I/O error; an open for output the same but 76 for a missing
// entry (the file is created, so only a directory can be missing) and 67 for no room for the
// new entry; a read, write or cut 57 for an I/O error, 70 on a read-only medium, 75 when
// refused; a short write or no space at a write-out 61; a close 57 for an I/O error and 61 when
// the host finds no room for the data only then. A directory handle that cannot be had for
// want of handles is no failure (the directory is reached by its whole path, see below); one
// refused otherwise is that of the open in progress: 76 for a directory gone, 75 when refused,
// 57 for an I/O error. A directory gone when an output file is opened in it is looked up
// again, and found: the run ends normally. The lock of an output file: 70 when another run
// holds it, 57 for an I/O error, 7 without memory for it. A failed close of a directory handle
// loses nothing: the run ends normally.
std::vector<InjectedFault> faultsFor(const RecordingFiles::Call& call, bool directoryHandle) {
  const bool input = opensForInput(call.site);
  switch (call.op) {
    case HostOp::kOpenDirectory:
      return {{HostError::kNotDirectory, false, kPathNotFound, "directory gone"},
              {HostError::kAccessDenied, false, kPathFileAccessError, "access refused"},
              {HostError::kIoError, false, kDeviceIoError, "I/O error"}};
    case HostOp::kOpenRead:
    case HostOp::kOpenWrite:
    case HostOp::kCreateExclusive: {
      // A directory gone at an output file's open is looked up again, and is there again.
      const ErrorCode directoryGone = input ? kPathNotFound : kNoError;
      std::vector<InjectedFault> faults = {
          {HostError::kNotDirectory, false, directoryGone, "missing directory"},
          {HostError::kTooManyFiles, false, kTooManyFiles, "no handles"},
          {HostError::kReadOnly, false, kPermissionDenied, "read-only medium"},
          {HostError::kIoError, false, kDeviceIoError, "I/O error"},
          {HostError::kLocked, false, kPermissionDenied, "locked"},
          {HostError::kAccessDenied, false, kPathFileAccessError, "access refused"},
          {HostError::kIsDirectory, false, kPathFileAccessError, "a directory"},
      };
      if (input) faults.push_back({HostError::kNotFound, false, kFileNotFound, "missing file"});
      if (call.op == HostOp::kCreateExclusive) {
        faults.push_back({HostError::kNotFound, false, directoryGone, "directory gone"});
        faults.push_back({HostError::kNoSpace, false, kTooManyFiles, "no room for an entry"});
      }
      return faults;
    }
    case HostOp::kLock:
      return {{HostError::kLocked, false, kPermissionDenied, "locked by another run"},
              {HostError::kIoError, false, kDeviceIoError, "I/O error"},
              {HostError::kNoMemory, false, kOutOfMemory, "no memory for the lock"}};
    case HostOp::kIdentify:
    case HostOp::kEntryKind:
    case HostOp::kListDirectory:
      return {{HostError::kIoError, false, kDeviceIoError, "I/O error"}};
    case HostOp::kRead:
      return {{HostError::kIoError, false, kDeviceIoError, "I/O error"},
              {HostError::kLocked, false, kPermissionDenied, "locked"},
              {HostError::kAccessDenied, false, kPathFileAccessError, "refused"}};
    case HostOp::kWrite:
      return {{HostError::kNone, true, kDiskFull, "short write"},
              {HostError::kNoSpace, false, kDiskFull, "no space"},
              {HostError::kReadOnly, false, kPermissionDenied, "read-only medium"},
              {HostError::kIoError, false, kDeviceIoError, "I/O error"},
              {HostError::kLocked, false, kPermissionDenied, "locked"},
              {HostError::kAccessDenied, false, kPathFileAccessError, "refused"}};
    case HostOp::kTruncate:
      return {{HostError::kReadOnly, false, kPermissionDenied, "read-only medium"},
              {HostError::kIoError, false, kDeviceIoError, "I/O error"},
              {HostError::kLocked, false, kPermissionDenied, "locked"}};
    case HostOp::kClose: {
      if (directoryHandle) return {{HostError::kIoError, false, kNoError, "I/O error"}};
      std::vector<InjectedFault> faults = {
          {HostError::kIoError, false, kDeviceIoError, "I/O error"}};
      const bool output =
          call.site == CallSite::kConvCloseDescription || call.site == CallSite::kRunEnd;
      if (output)
        faults.push_back({HostError::kNoSpace, false, kDiskFull, "no space at the close"});
      return faults;
    }
    case HostOp::kOpenStandard:
    case HostOp::kCanQueryFreeSpace:  // never traced
      break;
  }
  return {};
}

std::string describe(const Files& files) {
  std::ostringstream out;
  for (const auto& [name, bytes] : files) out << "  " << name << ": " << bytes.size() << " bytes\n";
  return out.str();
}

TEST_F(WholeRunFaults, TheCleanRunConvertsTheListingThroughEveryKindOfCall) {
  ASSERT_EQ(clean_->status, 0) << clean_->output;
  EXPECT_TRUE(handlesLeftOpen(clean_->trace).empty());
  EXPECT_EQ(clean_->output.find("error"), std::string::npos);
  ASSERT_EQ(descriptions_->size(), 3u);
  const std::string& alpha = clean_->files.at("DESC/ALPHA.EXD");
  EXPECT_GT(alpha.size(), 1024u);  // written out in several pieces before its close
  EXPECT_EQ(splitLines(alpha).size(), 4u + 15u);
  EXPECT_EQ(clean_->files.at("DESC/BETA.EXD"),
            crlf({"      Extended File Description Compliments of Example Board", " ", "BETA.ARC ",
                  " ", "          Second file", "          its only continuation",
                  "          and another one"}));
  EXPECT_EQ(splitLines(clean_->files.at("DESC/GAMMA.EXD")).size(), 4u + 2u);
  std::map<HostOp, int> calls;
  for (const auto& call : clean_->trace) ++calls[call.op];
  for (HostOp op :
       {HostOp::kOpenDirectory, HostOp::kOpenRead, HostOp::kOpenWrite, HostOp::kCreateExclusive,
        HostOp::kRead, HostOp::kWrite, HostOp::kTruncate, HostOp::kLock, HostOp::kClose}) {
    EXPECT_GT(calls[op], 0) << hostOpName(op);
  }
  EXPECT_GE(calls[HostOp::kRead], 5);  // the configuration, and the listing in four pieces
  // Every file is opened by its name relative to a handle on its directory; a description file
  // made in a directory already found costs the one creation.
  for (const auto& call : clean_->trace) {
    const bool opensFile = call.op == HostOp::kOpenRead || call.op == HostOp::kOpenWrite ||
                           call.op == HostOp::kCreateExclusive;
    if (!opensFile) continue;
    EXPECT_GE(call.directory, 0) << hostOpName(call.op) << " " << call.path;
    EXPECT_EQ(call.path.find('/'), std::string::npos) << call.path;
  }
  // Every description file is locked at its open; a new one is made and locked, two calls.
  for (const DescriptionFile& file : *descriptions_) {
    EXPECT_EQ(clean_->trace[file.opened].op, HostOp::kLock) << file.name;
    EXPECT_EQ(clean_->trace[file.opened].handle, file.handle) << file.name;
  }
  const DescriptionFile& gamma = descriptions_->back();
  EXPECT_EQ(gamma.name, "DESC/GAMMA.EXD");
  EXPECT_EQ(gamma.openStart + 1, gamma.opened);
  EXPECT_EQ(clean_->trace[gamma.openStart].op, HostOp::kCreateExclusive);
}

// A directory handle that cannot be had, for want of handles, changes nothing but the way the
// directory is reached: by its whole path. Each in turn, the run ends normally with the files
// of the clean run and no handle left open.
TEST_F(WholeRunFaults, ADirectoryHandleThatCannotBeHadChangesNothing) {
  const auto& trace = clean_->trace;
  std::size_t points = 0;
  for (std::size_t k = 0; k < trace.size(); ++k) {
    if (trace[k].op != HostOp::kOpenDirectory) continue;
    ++points;
    const RunResult run = runOnBoard(RecordingFiles::Fault{k, HostError::kTooManyFiles});
    const std::string where = "directory handle " + std::to_string(k) + " (" + trace[k].path + ")";
    EXPECT_EQ(run.status, 0) << where << ": " << run.output;
    EXPECT_EQ(run.files, clean_->files) << where;
    EXPECT_TRUE(handlesLeftOpen(run.trace).empty()) << where;
  }
  EXPECT_GE(points, 2u);  // the drive's root and DESC
}

TEST_F(WholeRunFaults, EveryHostFileCallFailedInTurnEndsWithItsErrorAndLosesNoLine) {
  ASSERT_EQ(clean_->status, 0);
  const auto& trace = clean_->trace;
  std::size_t points = 0;
  int failedPoints = 0;
  for (std::size_t k = 0; k < trace.size(); ++k) {
    const std::vector<InjectedFault> faults = faultsFor(trace[k], closesADirectoryHandle(trace, k));
    EXPECT_FALSE(faults.empty()) << "no failure to inject at " << hostOpName(trace[k].op);
    for (const InjectedFault& fault : faults) {
      ++points;
      const RunResult run = runOnBoard(RecordingFiles::Fault{k, fault.error, fault.shortWrite});
      const std::string where = "call " + std::to_string(k) + " (" + hostOpName(trace[k].op) +
                                " at " + std::string(callSiteDescription(trace[k].site)) +
                                ") failed with " + fault.name;
      // The fault hit the call it was meant for: the run came as far as call k, and that call
      // is the operation the clean run made there.
      ASSERT_GT(run.trace.size(), k) << where << ": the run ended before the call";
      ASSERT_STREQ(hostOpName(run.trace[k].op), hostOpName(trace[k].op)) << where;
      EXPECT_TRUE(handlesLeftOpen(run.trace).empty()) << where << ": a host handle left open";
      if (fault.code == kNoError) {
        EXPECT_EQ(run.status, 0) << where << ": " << run.output;
        EXPECT_EQ(run.files, clean_->files) << where;
        continue;
      }
      EXPECT_EQ(run.status, 255) << where;
      const std::string report = reportText(fault.code, trace[k].site);
      // Standard output ends with the report of the failed call.
      EXPECT_TRUE(run.output.ends_with(report))
          << where << "\nexpected the report " << report << "got " << run.output;
      const Files expected = expectedAfterFailureAt(k, fault.shortWrite);
      EXPECT_EQ(run.files, expected) << where << "\nexpected\n"
                                     << describe(expected) << "held\n"
                                     << describe(run.files);
      if (HasFailure() && ++failedPoints == 5) return;
    }
  }
  if (HasFailure()) return;
  std::printf("fault injection: %zu failure points over %zu host file calls, none lost data\n",
              points, trace.size());
  RecordProperty("failure_points", static_cast<int>(points));
}

// A medium that goes bad at call k and stays bad: the first failure is reported at its call,
// and every channel that the end then fails to close adds a report charged to the same call;
// the run still ends, with 255, no handle left open, and the files closed before complete.
TEST_F(WholeRunFaults, AMediumGoneBadForGoodEndsTheRunWithEveryReportAtTheFirstFailure) {
  const auto& trace = clean_->trace;
  for (std::size_t k = 0; k < trace.size(); ++k) {
    const RunResult run = runOnBoard(RecordingFiles::Fault{k, HostError::kIoError, false, true});
    const std::string where = "from call " + std::to_string(k) + " (" + hostOpName(trace[k].op) +
                              " at " + std::string(callSiteDescription(trace[k].site)) + ") on";
    bool onlyDirectoryHandlesLeft = true;
    for (std::size_t i = k; i < trace.size(); ++i) {
      onlyDirectoryHandlesLeft = onlyDirectoryHandlesLeft && closesADirectoryHandle(trace, i);
    }
    if (onlyDirectoryHandlesLeft) {
      // Only the directory handles were still to be released: the run had ended normally.
      EXPECT_EQ(run.status, 0) << where << ": " << run.output;
      EXPECT_EQ(run.files, clean_->files) << where;
      EXPECT_TRUE(handlesLeftOpen(run.trace).empty()) << where << ": a host handle left open";
      continue;
    }
    EXPECT_EQ(run.status, 255) << where;
    const std::string report = reportText(kDeviceIoError, trace[k].site);
    std::string rest = run.output.substr(std::min(run.output.size(), run.output.find(report)));
    int reports = 0;
    while (rest.rfind(report, 0) == 0) {
      rest.erase(0, report.size());
      ++reports;
    }
    EXPECT_GE(reports, 1) << where << "\ngot " << run.output;
    EXPECT_EQ(rest, "") << where << ": more after the reports";
    EXPECT_TRUE(handlesLeftOpen(run.trace).empty()) << where << ": a host handle left open";
    for (const DescriptionFile& file : *descriptions_) {
      const auto held = run.files.find(file.name);
      if (file.closed < k) {
        ASSERT_NE(held, run.files.end()) << where << ": " << file.name;
        EXPECT_EQ(held->second, clean_->files.at(file.name)) << where << ": " << file.name;
      }
    }
    for (const auto& [name, bytes] : *original_) {
      if (name.rfind("DESC/", 0) == 0 && name.size() > 5 &&
          name.substr(name.size() - 4) == ".EXD") {
        continue;
      }
      EXPECT_EQ(run.files.at(name), bytes) << where << ": " << name << " changed";
    }
    if (HasFailure()) return;
  }
}

TEST_F(WholeRunFaults, EveryAllocationFailedInTurnEndsOutOfMemoryOrStringSpaceAndLosesNoLine) {
  const RunResult counted = runOnBoard(std::nullopt, -1);
  ASSERT_EQ(counted.status, 0);
  ASSERT_GT(counted.allocations, 0u);
  int failedPoints = 0;
  for (std::size_t a = 0; a < counted.allocations; ++a) {
    const RunResult run = runOnBoard(std::nullopt, static_cast<std::ptrdiff_t>(a));
    const CallSite site = testing::siteOfFailedAllocation();
    const std::string where =
        "allocation " + std::to_string(a) + " (at " + std::string(callSiteDescription(site)) + ")";
    ASSERT_TRUE(testing::countedAllocationFailed()) << where;
    EXPECT_EQ(run.status, 255) << where << (run.status == -2 ? ": bad_alloc escaped the run" : "");
    const bool named = run.output.find(reportText(kOutOfMemory, site)) != std::string::npos ||
                       run.output.find(reportText(kOutOfStringSpace, site)) != std::string::npos;
    EXPECT_TRUE(named) << where << ": got "
                       << run.output.substr(run.output.rfind("\r\n", run.output.size() - 3) ==
                                                    std::string::npos
                                                ? 0
                                                : run.output.rfind("\r\n", run.output.size() - 3));
    EXPECT_TRUE(handlesLeftOpen(run.trace).empty()) << where << ": a host handle left open";
    // The host calls before the failure are those of the clean run.
    std::size_t k = 0;
    while (k < run.trace.size() && !run.trace[k].marked) ++k;
    std::size_t lastRead = 0;
    for (std::size_t i = 0; i < k && i < clean_->trace.size(); ++i) {
      if (clean_->trace[i].op == HostOp::kRead) lastRead = i;
    }
    expectNoLineLost(run.files, *original_, *clean_, *descriptions_, k, linesDoneBefore(lastRead),
                     site, where);
    if (HasFailure() && ++failedPoints == 500) return;
  }
  if (HasFailure()) return;
  std::printf("allocation failure: %zu failure points, none lost data\n", counted.allocations);
  RecordProperty("allocation_failure_points", static_cast<int>(counted.allocations));
}

// The watch over the signals cannot start: no handle for its wake-up or its signals (67), or
// no thread (7). The run ends with that report alone, before any host file call.
TEST_F(WholeRunFaults, AWatchThatCannotStartEndsWithItsReportBeforeAnyFileIsTouched) {
  for (ErrorCode code : {kTooManyFiles, kOutOfMemory}) {
    const RunResult run = runOnBoard(std::nullopt, -2, code);
    SCOPED_TRACE(std::string(messageText(code)));
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.output, reportText(code, CallSite::kNone));
    EXPECT_TRUE(run.trace.empty()) << "a host file call before the watch ran";
    EXPECT_TRUE(run.tickStarts.empty());
    EXPECT_EQ(run.files, *original_);
  }
  if (HasFailure()) return;
  std::printf("wake-up handle and watcher thread failure: 2 failure points, none lost data\n");
}

// The tick thread cannot be made when a tune starts the ticks (each tune in turn): the tune's
// call ends the run with kOutOfMemory, every file closed before is complete and no
// handle is left open. With ticks as fast as the engine takes them the engine mostly runs dry
// between two tunes, so that each starts the ticks; but whether it has when the next tune
// queues its first note is the machine's scheduling to decide, so a run whose ticks did not
// start in the tune under test is made again (at most kTries times).
TEST_F(WholeRunFaults, ATickThreadThatCannotBeMadeForEachTuneEndsOutOfMemoryAndLosesNoLine) {
  constexpr int kTries = 50;
  std::size_t points = 0;
  for (CallSite site :
       {CallSite::kRunPlayOpening, CallSite::kRunPlayClosingA, CallSite::kRunPlayClosingB}) {
    const std::string where = "the ticks started at " + std::string(callSiteDescription(site));
    RunResult run;
    for (int i = 0; i < kTries; ++i) {
      run = runOnBoard(std::nullopt, -2, kNoError, site);
      if (std::find(run.tickStarts.begin(), run.tickStarts.end(), site) != run.tickStarts.end()) {
        break;
      }
    }
    ASSERT_NE(std::find(run.tickStarts.begin(), run.tickStarts.end(), site), run.tickStarts.end())
        << where << ": the ticks never started there in " << kTries << " runs";
    ++points;
    EXPECT_EQ(run.status, 255) << where;
    const std::string report = reportText(kOutOfMemory, site);
    EXPECT_TRUE(run.output.size() >= report.size() &&
                run.output.compare(run.output.size() - report.size(), report.size(), report) == 0)
        << where << ": got " << run.output;
    EXPECT_TRUE(handlesLeftOpen(run.trace).empty()) << where;
    if (site == CallSite::kRunPlayOpening) {
      EXPECT_EQ(run.files, *original_) << where;
    } else {
      EXPECT_EQ(run.files, clean_->files) << where;
    }
  }
  if (HasFailure()) return;
  std::printf("tick thread failure: %zu failure points, none lost data\n", points);
}

}  // namespace
}  // namespace duskave
