/*
 * Traces file operations on their way to the host and makes one chosen call fail. Each traced
 * method first calls begin, which appends an entry and tells whether this is the call to fail. An
 * injected failure returns the fault's error without reaching the host, except for close and for
 * short writes. Handles and bytes are filled in afterwards through the last entry, so calls have
 * to come one at a time.
 */
#include "support/fault_injecting_files.h"

namespace duskave::testing {

const char* hostOpName(HostOp op) {
  switch (op) {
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
  return "?";
}

bool FaultInjectingFiles::begin(HostOp op, int handle, const std::string& path) {
  // The trace's size before the entry is added is the call's number, counted from 0: a fault with
  // call 2 hits the third traced call.
  const bool fails = fault_ && fault_->call == trace_.size();
  trace_.push_back(Call{op, handle, path, {}, currentCallSite(), fails});
  return fails;
}

HostError FaultInjectingFiles::openRead(const std::string& hostPath, int& handle) {
  if (begin(HostOp::kOpenRead, -1, hostPath)) return fault_->error;
  const HostError error = host_.openRead(hostPath, handle);
  // The entry began with -1, because the handle is known only after the host has opened the file.
  trace_.back().handle = handle;
  return error;
}

HostError FaultInjectingFiles::openWrite(const std::string& hostPath, int& handle) {
  if (begin(HostOp::kOpenWrite, -1, hostPath)) return fault_->error;
  const HostError error = host_.openWrite(hostPath, handle);
  trace_.back().handle = handle;
  return error;
}

HostError FaultInjectingFiles::createExclusive(const std::string& hostPath, int& handle) {
  if (begin(HostOp::kCreateExclusive, -1, hostPath)) return fault_->error;
  const HostError error = host_.createExclusive(hostPath, handle);
  trace_.back().handle = handle;
  return error;
}

HostError FaultInjectingFiles::openStandard(int stream, int& handle) {
  // There is no path here, so the stream number takes its place in the trace, as "1" for stream 1.
  if (begin(HostOp::kOpenStandard, -1, std::to_string(stream))) return fault_->error;
  const HostError error = host_.openStandard(stream, handle);
  trace_.back().handle = handle;
  return error;
}

HostError FaultInjectingFiles::identify(int handle, FileIdentity& identity) {
  if (begin(HostOp::kIdentify, handle, {})) return fault_->error;
  return host_.identify(handle, identity);
}

HostError FaultInjectingFiles::read(int handle, char* buffer, std::size_t size, std::size_t& got) {
  if (begin(HostOp::kRead, handle, {})) {
    // Cleared so that the caller does not find an old count beside the error.
    got = 0;
    return fault_->error;
  }
  const HostError error = host_.read(handle, buffer, size, got);
  // Bytes are copied only after a successful read, when got tells how much of the buffer is
  // filled.
  if (error == HostError::kNone) trace_.back().bytes.assign(buffer, got);
  return error;
}

HostError FaultInjectingFiles::write(int handle, const char* data, std::size_t size,
                                     std::size_t& written) {
  written = 0;
  if (begin(HostOp::kWrite, handle, {})) {
    if (!fault_->shortWrite) return fault_->error;
    // A short write sends half to the host and returns the host's result instead of the fault's
    // error. Of 5 bytes 2 are sent, and of 1 byte none.
    size /= 2;
  }
  const HostError error = host_.write(handle, data, size, written);
  // The trace holds what the host reports as written, which can be less than was asked for.
  trace_.back().bytes.assign(data, written);
  return error;
}

HostError FaultInjectingFiles::truncateToEmpty(int handle) {
  if (begin(HostOp::kTruncate, handle, {})) return fault_->error;
  return host_.truncateToEmpty(handle);
}

HostError FaultInjectingFiles::close(int handle) {
  const bool fails = begin(HostOp::kClose, handle, {});
  // The host closes the handle even when a failure is injected, so a tested failure does not leave
  // the file open. The injected error then replaces the host's result.
  const HostError error = host_.close(handle);
  return fails ? fault_->error : error;
}

HostError FaultInjectingFiles::entryKind(const std::string& hostPath, EntryKind& kind) {
  if (begin(HostOp::kEntryKind, -1, hostPath)) return fault_->error;
  return host_.entryKind(hostPath, kind);
}

HostError FaultInjectingFiles::listDirectory(const std::string& hostPath,
                                             std::vector<std::string>& names) {
  if (begin(HostOp::kListDirectory, -1, hostPath)) return fault_->error;
  return host_.listDirectory(hostPath, names);
}

// A yes or no, not a call that can fail with a reason: it is passed through untraced.
bool FaultInjectingFiles::canQueryFreeSpace(const std::string& hostDirectory) {
  // Since it adds no entry, it does not move the numbers by which a fault picks its call.
  return host_.canQueryFreeSpace(hostDirectory);
}

}  // namespace duskave::testing
