/*
 * Brackets each traced host call between begin and end: begin appends a record and tells whether
 * the call must fail, the real host is then asked or passed over, and end stores the outcome in
 * that record. The steps in between reach the record as the last of the trace, so one call must
 * end before the next begins. Calls of all kinds share one numbering, so a fault at 3 hits the
 * fourth traced call, whatever it is.
 */
#include "fakes/fault_injecting_files.h"

#include <utility>

#include "support/failing_allocator.h"

namespace duskave::testing {

const char* hostOpName(HostOp op) {
  switch (op) {
    case HostOp::kOpenDirectory:
      return "openDirectory";
    case HostOp::kOpenRead:
      return "openRead";
    case HostOp::kOpenWrite:
      return "openWrite";
    case HostOp::kCreateExclusive:
      return "createExclusive";
    case HostOp::kOpenStandard:
      return "openStandard";
    case HostOp::kIdentify:
      return "identify";
    case HostOp::kRead:
      return "read";
    case HostOp::kWrite:
      return "write";
    case HostOp::kTruncate:
      return "truncateToEmpty";
    case HostOp::kClose:
      return "close";
    case HostOp::kEntryKind:
      return "entryKind";
    case HostOp::kListDirectory:
      return "listDirectory";
  }
  // Reached only by a value outside the enumeration.
  return "?";
}

bool FaultInjectingFiles::begin(HostOp op, int handle, const std::string& path, int directory) {
  // The trace grows at the test's expense, not the program's. The scope ends with this method, so
  // what the host allocates afterwards is not covered by it.
  UncountedAllocations bookkeeping;
  // The trace's size before the push is this call's number. With a fault at 2, calls 0 and 1 pass
  // and 2 fails; 3 and later fail only if the fault is lasting.
  const bool fails = fault_ && (fault_->call == trace_.size() ||
                                (fault_->lasting && fault_->call < trace_.size()));
  // The result is provisional until end replaces it, and an open's handle stays -1 until the host
  // has answered. Without a marker set, the mark is false.
  trace_.push_back(Call{op,
                        handle,
                        directory,
                        path,
                        {},
                        currentCallSite(),
                        fails,
                        HostError::kNone,
                        marker_ && marker_()});
  return fails;
}

HostError FaultInjectingFiles::end(HostError result) {
  trace_.back().result = result;
  return result;
}

HostError FaultInjectingFiles::openDirectory(int directory, const std::string& name, int& handle) {
  // begin returns true only with a fault set, so the error can be read unchecked. A refused open
  // leaves the caller's handle variable as it was.
  if (begin(HostOp::kOpenDirectory, -1, name, directory)) return end(fault_->error);
  const HostError error = host_.openDirectory(directory, name, handle);
  trace_.back().handle = handle;
  return end(error);
}

HostError FaultInjectingFiles::openRead(int directory, const std::string& name, int& handle) {
  if (begin(HostOp::kOpenRead, -1, name, directory)) return end(fault_->error);
  const HostError error = host_.openRead(directory, name, handle);
  trace_.back().handle = handle;
  return end(error);
}

HostError FaultInjectingFiles::openWrite(int directory, const std::string& name, int& handle) {
  if (begin(HostOp::kOpenWrite, -1, name, directory)) return end(fault_->error);
  const HostError error = host_.openWrite(directory, name, handle);
  trace_.back().handle = handle;
  return end(error);
}

HostError FaultInjectingFiles::createExclusive(int directory, const std::string& name,
                                               int& handle) {
  if (begin(HostOp::kCreateExclusive, -1, name, directory)) return end(fault_->error);
  const HostError error = host_.createExclusive(directory, name, handle);
  trace_.back().handle = handle;
  return end(error);
}

HostError FaultInjectingFiles::openStandard(int stream, int& handle) {
  // There is no name to record, so the stream's number stands in the path: stream 1 is traced as
  // "1".
  if (begin(HostOp::kOpenStandard, -1, std::to_string(stream))) return end(fault_->error);
  const HostError error = host_.openStandard(stream, handle);
  trace_.back().handle = handle;
  return end(error);
}

HostError FaultInjectingFiles::identify(int handle, FileIdentity& identity) {
  if (begin(HostOp::kIdentify, handle, {})) return end(fault_->error);
  return end(host_.identify(handle, identity));
}

HostError FaultInjectingFiles::read(int handle, char* buffer, std::size_t size, std::size_t& got) {
  if (begin(HostOp::kRead, handle, {})) {
    got = 0;
    return end(fault_->error);
  }
  const HostError error = host_.read(handle, buffer, size, got);
  // Opened only after the host's read, so that just the copy for the trace goes uncounted.
  UncountedAllocations bookkeeping;
  if (error == HostError::kNone) trace_.back().bytes.assign(buffer, got);
  return end(error);
}

HostError FaultInjectingFiles::write(int handle, const char* data, std::size_t size,
                                     std::size_t& written) {
  written = 0;
  if (begin(HostOp::kWrite, handle, {})) {
    // A short write falls through to the host with half the size, 9 bytes becoming 4 and 1
    // becoming 0, and gives back the host's own result: the record can say failed and still hold
    // kNone. The same fault on a call other than a write gives its error as usual.
    if (!fault_->shortWrite) return end(fault_->error);
    size /= 2;
  }
  const HostError error = host_.write(handle, data, size, written);
  UncountedAllocations bookkeeping;
  trace_.back().bytes.assign(data, written);
  return end(error);
}

HostError FaultInjectingFiles::truncateToEmpty(int handle) {
  if (begin(HostOp::kTruncate, handle, {})) return end(fault_->error);
  return end(host_.truncateToEmpty(handle));
}

HostError FaultInjectingFiles::close(int handle) {
  // The host closes the handle even when the call is to fail, so an injected failure leaks none;
  // its error then hides the host's.
  const bool fails = begin(HostOp::kClose, handle, {});
  const HostError error = host_.close(handle);
  return end(fails ? fault_->error : error);
}

HostError FaultInjectingFiles::entryKind(int directory, const std::string& name, EntryKind& kind) {
  if (begin(HostOp::kEntryKind, -1, name, directory)) return end(fault_->error);
  return end(host_.entryKind(directory, name, kind));
}

HostError FaultInjectingFiles::listDirectory(int directory, const std::string& name,
                                             std::vector<std::string>& names) {
  // The names found are not traced, only the result.
  if (begin(HostOp::kListDirectory, -1, name, directory)) return end(fault_->error);
  return end(host_.listDirectory(directory, name, names));
}

// A yes or no, not a call that can fail with a reason: it is passed through untraced.
bool FaultInjectingFiles::canQueryFreeSpace(const std::string& hostDirectory) {
  return host_.canQueryFreeSpace(hostDirectory);
}

}  // namespace duskave::testing
