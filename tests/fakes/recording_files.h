// HostFiles over other host files (the real host's, or the files in memory) that counts and
// traces every call made through it and fails chosen calls on purpose: the call with a given
// number fails with a given host error, or as a short write; or that call and every one after
// it; or every call of one operation (a directory handle that can never be had, a listing
// always refused); or the next call of one operation, once. The failed call leaves the files as
// a refused call would: an open opens nothing, a read reads nothing, a refused write, cut or
// lock changes nothing, a short write writes half of its bytes (or as many as the test chose),
// and a failed close still closes the handle. It keeps the handles that its opens gave and no
// close has released, and can open chosen host files as the standard streams.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/call_site.h"
#include "ports/host_files.h"

namespace duskave::testing {

enum class HostOp {
  kOpenDirectory,
  kOpenRead,
  kOpenWrite,
  kCreateExclusive,
  kOpenStandard,
  kIdentify,
  kRead,
  kWrite,
  kTruncate,
  kLock,
  kClose,
  kEntryKind,
  kListDirectory,
  // A yes or no, not a call that can fail with a reason: counted, but neither traced nor failed.
  kCanQueryFreeSpace,
};

const char* hostOpName(HostOp op);

class RecordingFiles : public HostFiles {
 public:
  // One call as it reached the wrapper, with the program's call site in progress.
  struct Call {
    HostOp op;
    int handle = -1;     // the handle used, or the one an open gave
    int directory = -1;  // for the opens and the lookups: the directory handle, or kWholePath
    std::string path;    // for the opens and the lookups: the name, or the whole host path
    std::string bytes;   // for a write: the bytes the host took; for a read: the bytes read
    CallSite site = CallSite::kNone;
    bool failed = false;
    HostError result = HostError::kNone;  // what the call gave the program
    bool marked = false;                  // the marker was true when the call came
    std::size_t size = 0;  // for a write: the bytes offered; for a read: the bytes asked for
  };

  struct Fault {
    std::size_t call = 0;  // the number of the call (0-based) in the trace that fails
    HostError error = HostError::kIoError;
    bool shortWrite = false;  // a write that takes half its bytes and reports no error
    bool lasting = false;     // every call from that one on fails too (a medium gone bad)
  };

  // Over the real host's files (PosixFiles).
  explicit RecordingFiles(std::optional<Fault> fault = std::nullopt);
  // Over the given files, which outlive it.
  explicit RecordingFiles(HostFiles& host, std::optional<Fault> fault = std::nullopt);
  ~RecordingFiles() override;

  // Every call of the operation from now on fails with the error (kNone: passes again).
  void refuse(HostOp op, HostError error) { refusals_[static_cast<std::size_t>(op)] = error; }
  // The next call of the operation fails with the error, once.
  void failNext(HostOp op, HostError error) { nextFailures_[static_cast<std::size_t>(op)] = error; }
  // The next write takes only the first `bytes` of those it is offered and reports no error.
  void shortenNextWrite(std::size_t bytes) { nextWriteTakes_ = bytes; }
  // openStandard(stream) opens the host file at the path instead: for reading (stream 0) or
  // for writing (any other).
  void redirectStandard(int stream, std::string hostPath) {
    standardFiles_[stream] = std::move(hostPath);
  }

  const std::vector<Call>& trace() const { return trace_; }
  // Calls of the operation, failed ones too, since the start or the last reset.
  int count(HostOp op) const { return counts_[static_cast<std::size_t>(op)]; }
  // Calls of every operation.
  int total() const;
  // The operations of the trace, in order.
  std::vector<HostOp> ops() const;
  // The sizes of the traced calls of the operation (see Call::size), in order.
  std::vector<std::size_t> sizes(HostOp op) const;
  // The bytes the host took from the writes with the handle, one after the other.
  std::string bytesWritten(int handle) const;
  // The handles that opens through it gave and that no close through it has released.
  const std::set<int>& openHandles() const { return openHandles_; }
  // Closes of handles that no open through it gave, or that were closed already.
  int closesOfHandlesNotOpen() const { return closesOfHandlesNotOpen_; }
  // Forgets the calls so far: the counts and the trace (a fault's call number counts from here).
  void reset();
  // Asked at every traced call and kept in its record: for a test that needs to know which calls
  // came after something else happened (it must not allocate).
  void setMarker(std::function<bool()> marker) { marker_ = std::move(marker); }

  HostError openDirectory(int directory, HostName name, int& handle) override;
  HostError openRead(int directory, HostName name, int& handle) override;
  HostError openWrite(int directory, HostName name, int& handle) override;
  HostError createExclusive(int directory, HostName name, int& handle) override;
  HostError openStandard(int stream, int& handle) override;
  HostError identify(int handle, FileIdentity& identity) override;
  HostError read(int handle, char* buffer, std::size_t size, std::size_t& got) override;
  HostError write(int handle, const char* data, std::size_t size, std::size_t& written) override;
  HostError truncateToEmpty(int handle) override;
  HostError lockExclusive(int handle) override;
  HostError close(int handle) override;
  HostError entryKind(int directory, HostName name, EntryKind& kind) override;
  HostError listDirectory(int directory, HostName name, std::vector<std::string>& names) override;
  bool canQueryFreeSpace(const std::string& hostDirectory) override;
  std::int64_t fileTime() override;

 private:
  static constexpr std::size_t kOps = static_cast<std::size_t>(HostOp::kCanQueryFreeSpace) + 1;

  // Counts and records the call; the error it fails with, or nothing when it goes through
  // (shortWrite_ tells whether it is to be a short write instead).
  std::optional<HostError> begin(HostOp op, int handle, std::string_view path,
                                 int directory = kWholePath);
  // Keeps what the call gives back in its record.
  HostError end(HostError result);
  // The end of an open: the handle it gave kept in its record and among the open handles (by
  // reference: it is read once the open that fills it has been called).
  HostError opened(HostError result, const int& handle);

  std::unique_ptr<HostFiles> own_;  // the real host's files, when no others were given
  HostFiles& host_;
  std::optional<Fault> fault_;
  bool shortWrite_ = false;
  std::array<HostError, kOps> refusals_{};
  std::array<HostError, kOps> nextFailures_{};
  std::optional<std::size_t> nextWriteTakes_;
  std::optional<std::size_t> takes_;  // the bytes the write in progress takes, when it is short
  std::map<int, std::string> standardFiles_;
  std::set<int> openHandles_;
  int closesOfHandlesNotOpen_ = 0;
  std::array<int, kOps> counts_{};
  std::vector<Call> trace_;
  std::function<bool()> marker_;
};

}  // namespace duskave::testing
