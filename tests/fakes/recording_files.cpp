/*
 * Passes host file calls on to another HostFiles and keeps a trace of them, failing chosen ones on
 * purpose. A traced call first goes through begin, which counts it, decides whether it fails and
 * adds its Call to the trace; then the host is asked, unless a failure stands in its place, and
 * end writes the result into that last Call. The opens finish through opened, which also notes the
 * handle as open so that close can tell a stray one. begin and end must come in pairs, with no
 * other traced call between them.
 */
#include "fakes/recording_files.h"

#include <algorithm>
#include <utility>

#include "host/posix_files.h"
#include "support/failing_allocator.h"

namespace duskave::testing {

// There is no default, so a compiler can warn when an operation is added without a name; a value
// outside the enumeration gives "?".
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
    case HostOp::kLock:
      return "lockExclusive";
    case HostOp::kClose:
      return "close";
    case HostOp::kEntryKind:
      return "entryKind";
    case HostOp::kListDirectory:
      return "listDirectory";
    case HostOp::kCanQueryFreeSpace:
      return "canQueryFreeSpace";
  }
  return "?";
}

// host_ refers to what own_ holds, so own_ must stay declared before host_ in the class: members
// are initialised in that order.
RecordingFiles::RecordingFiles(std::optional<Fault> fault)
    : own_(std::make_unique<PosixFiles>()), host_(*own_), fault_(fault) {}

// The host is only referred to and must outlive this object.
RecordingFiles::RecordingFiles(HostFiles& host, std::optional<Fault> fault)
    : host_(host), fault_(fault) {}

RecordingFiles::~RecordingFiles() = default;

// Can be more than the length of the trace, because canQueryFreeSpace is counted but not traced.
int RecordingFiles::total() const {
  int sum = 0;
  for (int calls : counts_) sum += calls;
  return sum;
}

std::vector<HostOp> RecordingFiles::ops() const {
  std::vector<HostOp> ops;
  for (const Call& call : trace_) ops.push_back(call.op);
  return ops;
}

// The sizes asked for, also of calls that failed or were cut short, not the bytes that were moved.
std::vector<std::size_t> RecordingFiles::sizes(HostOp op) const {
  std::vector<std::size_t> sizes;
  for (const Call& call : trace_) {
    if (call.op == op) sizes.push_back(call.size);
  }
  return sizes;
}

// Joins what the host took, so the part cut off a short write is missing here.
std::string RecordingFiles::bytesWritten(int handle) const {
  std::string bytes;
  for (const Call& call : trace_) {
    if (call.op == HostOp::kWrite && call.handle == handle) bytes += call.bytes;
  }
  return bytes;
}

// Handles still open stay known, and so do the failures set up. As the trace starts again, the
// call number of a fault counts from 0 again too.
void RecordingFiles::reset() {
  UncountedAllocations bookkeeping;
  counts_.fill(0);
  trace_.clear();
}

// Gives nothing when the call is to go ahead. Of several failures the later test wins: a standing
// refusal, then a failure for the next call of this operation, then the fault by call number.
std::optional<HostError> RecordingFiles::begin(HostOp op, int handle, std::string_view path,
                                               int directory) {
  UncountedAllocations bookkeeping;
  ++counts_[static_cast<std::size_t>(op)];
  std::optional<HostError> failure;
  const HostError refusal = refusals_[static_cast<std::size_t>(op)];
  if (refusal != HostError::kNone) failure = refusal;
  HostError& next = nextFailures_[static_cast<std::size_t>(op)];
  // Used up by this call, even if the fault below replaces its error; a refusal stays.
  if (next != HostError::kNone) failure = std::exchange(next, HostError::kNone);
  shortWrite_ = false;
  takes_.reset();
  // The Call is not in the trace yet, so its size is the number of this call, from 0. With call 2
  // the third traced call fails, and if the fault is lasting, those after it as well.
  if (fault_ &&
      (fault_->call == trace_.size() || (fault_->lasting && fault_->call < trace_.size()))) {
    failure = fault_->error;
    shortWrite_ = fault_->shortWrite;
  }
  if (!failure && op == HostOp::kWrite && nextWriteTakes_) {
    // kNone here is no failure but a sign to write that the size must be cut; the Call is still
    // marked as interfered with.
    failure = HostError::kNone;
    shortWrite_ = true;
    takes_ = std::exchange(nextWriteTakes_, std::nullopt);
  }
  // The values follow the order of the fields in Call. The result is filled in by end, the size
  // and bytes by read and write, and the handle of an open by opened.
  trace_.push_back(Call{op,
                        handle,
                        directory,
                        std::string(path),
                        {},
                        currentCallSite(),
                        failure.has_value(),
                        HostError::kNone,
                        marker_ && marker_()});
  return failure;
}

HostError RecordingFiles::end(HostError result) {
  trace_.back().result = result;
  return result;
}

// begin was given -1, as the handle is not known before the host has answered. It is put in for a
// failed open too, but only a successful one counts as open.
HostError RecordingFiles::opened(HostError result, const int& handle) {
  trace_.back().handle = handle;
  if (result == HostError::kNone) {
    UncountedAllocations bookkeeping;
    openHandles_.insert(handle);
  }
  return end(result);
}

HostError RecordingFiles::openDirectory(int directory, HostName name, int& handle) {
  if (auto failure = begin(HostOp::kOpenDirectory, -1, name.view(), directory)) {
    return end(*failure);
  }
  return opened(host_.openDirectory(directory, name, handle), handle);
}

HostError RecordingFiles::openRead(int directory, HostName name, int& handle) {
  if (auto failure = begin(HostOp::kOpenRead, -1, name.view(), directory)) return end(*failure);
  return opened(host_.openRead(directory, name, handle), handle);
}

HostError RecordingFiles::openWrite(int directory, HostName name, int& handle) {
  if (auto failure = begin(HostOp::kOpenWrite, -1, name.view(), directory)) return end(*failure);
  return opened(host_.openWrite(directory, name, handle), handle);
}

HostError RecordingFiles::createExclusive(int directory, HostName name, int& handle) {
  if (auto failure = begin(HostOp::kCreateExclusive, -1, name.view(), directory)) {
    return end(*failure);
  }
  return opened(host_.createExclusive(directory, name, handle), handle);
}

HostError RecordingFiles::openStandard(int stream, int& handle) {
  if (auto failure = begin(HostOp::kOpenStandard, -1, std::to_string(stream))) {
    return end(*failure);
  }
  // A stream with a file set for it opens that file instead, 0 for reading and any other for
  // writing. The trace still shows one openStandard, with the stream's number as its path.
  const auto file = standardFiles_.find(stream);
  if (file == standardFiles_.end()) return opened(host_.openStandard(stream, handle), handle);
  return opened(stream == 0 ? host_.openRead(kWholePath, file->second, handle)
                            : host_.openWrite(kWholePath, file->second, handle),
                handle);
}

HostError RecordingFiles::identify(int handle, FileIdentity& identity) {
  if (auto failure = begin(HostOp::kIdentify, handle, {})) return end(*failure);
  return end(host_.identify(handle, identity));
}

HostError RecordingFiles::read(int handle, char* buffer, std::size_t size, std::size_t& got) {
  const std::optional<HostError> failure = begin(HostOp::kRead, handle, {});
  // Set before the failure is looked at, so that a failed read is traced with its size as well.
  trace_.back().size = size;
  if (failure) {
    got = 0;
    return end(*failure);
  }
  const HostError error = host_.read(handle, buffer, size, got);
  // Stands after the host's call on purpose: what the host allocates still counts, and only the
  // copy for the trace does not.
  UncountedAllocations bookkeeping;
  if (error == HostError::kNone) trace_.back().bytes.assign(buffer, got);
  return end(error);
}

HostError RecordingFiles::write(int handle, const char* data, std::size_t size,
                                std::size_t& written) {
  written = 0;
  const std::optional<HostError> failure = begin(HostOp::kWrite, handle, {});
  trace_.back().size = size;
  if (failure) {
    if (!shortWrite_) return end(*failure);
    // A short write does reach the host, with fewer bytes: half, rounded down, so 7 become 3, or
    // at most the number set, so 10 with 4 set become 4. The host's own result is then returned.
    size = takes_ ? std::min(size, *takes_) : size / 2;
  }
  const HostError error = host_.write(handle, data, size, written);
  UncountedAllocations bookkeeping;
  trace_.back().bytes.assign(data, written);
  return end(error);
}

HostError RecordingFiles::truncateToEmpty(int handle) {
  if (auto failure = begin(HostOp::kTruncate, handle, {})) return end(*failure);
  return end(host_.truncateToEmpty(handle));
}

HostError RecordingFiles::lockExclusive(int handle) {
  if (auto failure = begin(HostOp::kLock, handle, {})) return end(*failure);
  return end(host_.lockExclusive(handle));
}

HostError RecordingFiles::close(int handle) {
  const std::optional<HostError> failure = begin(HostOp::kClose, handle, {});
  // The host closes even when a failure is to be reported; otherwise the handle would leak through
  // the test's own doing.
  const HostError error = host_.close(handle);
  // Nothing to erase means that the handle was never opened through this object or was closed
  // before.
  if (openHandles_.erase(handle) == 0) ++closesOfHandlesNotOpen_;
  return end(failure.value_or(error));
}

HostError RecordingFiles::entryKind(int directory, HostName name, EntryKind& kind) {
  if (auto failure = begin(HostOp::kEntryKind, -1, name.view(), directory)) return end(*failure);
  return end(host_.entryKind(directory, name, kind));
}

HostError RecordingFiles::listDirectory(int directory, HostName name,
                                        std::vector<std::string>& names) {
  if (auto failure = begin(HostOp::kListDirectory, -1, name.view(), directory)) {
    return end(*failure);
  }
  return end(host_.listDirectory(directory, name, names));
}

bool RecordingFiles::canQueryFreeSpace(const std::string& hostDirectory) {
  // Left out of the trace, so it does not shift the call numbers that a fault goes by, and no
  // failure can be set on it.
  ++counts_[static_cast<std::size_t>(HostOp::kCanQueryFreeSpace)];
  return host_.canQueryFreeSpace(hostDirectory);
}

// A time, not a call that can fail: neither counted nor traced.
std::int64_t RecordingFiles::fileTime() { return host_.fileTime(); }

}  // namespace duskave::testing
