// HostFiles over the real host that keeps a trace of every call made through it and fails
// one chosen call on purpose: the call with a given number fails with a given host error, or
// as a short write; or that call and every one after it. The failed call leaves the host as a
// refused call would: an open opens nothing, a read reads nothing, a refused write or cut changes
// nothing, a short write writes half of its bytes, and a failed close still closes the handle.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/call_site.h"
#include "host/posix_files.h"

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
};

const char* hostOpName(HostOp op);

class FaultInjectingFiles : public HostFiles {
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
    std::size_t call = 0;  // the number of the call (0-based) that fails
    HostError error = HostError::kIoError;
    bool shortWrite = false;  // a write that takes half its bytes and reports no error
    bool lasting = false;     // every call from that one on fails too (a medium gone bad)
  };

  explicit FaultInjectingFiles(std::optional<Fault> fault = std::nullopt) : fault_(fault) {}

  const std::vector<Call>& trace() const { return trace_; }
  // Asked at every call and kept in its record: for a test that needs to know which calls came
  // after something else happened (it must not allocate).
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
  // Records the call; true when it is the one to fail.
  bool begin(HostOp op, int handle, const std::string& path, int directory = kWholePath);
  // Keeps what the call gives back in its record.
  HostError end(HostError result);

  PosixFiles host_;
  std::optional<Fault> fault_;
  std::vector<Call> trace_;
  std::function<bool()> marker_;
};

}  // namespace duskave::testing
