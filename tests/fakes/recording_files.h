// HostFiles over other host files (the real host's, or the files in memory) that counts and
// traces every call made through it and fails chosen calls on purpose: the call with a given
// number fails with a given host error, or as a short write; or that call and every one after
// it; or every call of one operation (a directory handle that can never be had, a listing
// always refused). The failed call leaves the files as a refused call would: an open opens
// nothing, a read reads nothing, a refused write or cut changes nothing, a short write writes
// half of its bytes, and a failed close still closes the handle.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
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

  const std::vector<Call>& trace() const { return trace_; }
  // Calls of the operation, failed ones too, since the start or the last reset.
  int count(HostOp op) const { return counts_[static_cast<std::size_t>(op)]; }
  // Calls of every operation.
  int total() const;
  // Forgets the calls so far: the counts and the trace (a fault's call number counts from here).
  void reset();
  // Asked at every traced call and kept in its record: for a test that needs to know which calls
  // came after something else happened (it must not allocate).
  void setMarker(std::function<bool()> marker) { marker_ = std::move(marker); }

  HostError openDirectory(int directory, const std::string& name, int& handle) override;
  HostError openRead(int directory, const std::string& name, int& handle) override;
  HostError openWrite(int directory, const std::string& name, int& handle) override;
  HostError createExclusive(int directory, const std::string& name, int& handle) override;
  HostError openStandard(int stream, int& handle) override;
  HostError identify(int handle, FileIdentity& identity) override;
  HostError read(int handle, char* buffer, std::size_t size, std::size_t& got) override;
  HostError write(int handle, const char* data, std::size_t size, std::size_t& written) override;
  HostError truncateToEmpty(int handle) override;
  HostError close(int handle) override;
  HostError entryKind(int directory, const std::string& name, EntryKind& kind) override;
  HostError listDirectory(int directory, const std::string& name,
                          std::vector<std::string>& names) override;
  bool canQueryFreeSpace(const std::string& hostDirectory) override;

 private:
  static constexpr std::size_t kOps = static_cast<std::size_t>(HostOp::kCanQueryFreeSpace) + 1;

  // Counts and records the call; the error it fails with, or nothing when it goes through
  // (shortWrite_ tells whether it is to be a short write instead).
  std::optional<HostError> begin(HostOp op, int handle, const std::string& path,
                                 int directory = kWholePath);
  // Keeps what the call gives back in its record.
  HostError end(HostError result);

  std::unique_ptr<HostFiles> own_;  // the real host's files, when no others were given
  HostFiles& host_;
  std::optional<Fault> fault_;
  bool shortWrite_ = false;
  std::array<HostError, kOps> refusals_{};
  std::array<int, kOps> counts_{};
  std::vector<Call> trace_;
  std::function<bool()> marker_;
};

}  // namespace duskave::testing
