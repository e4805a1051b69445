/*
 * Wraps another HostFiles and counts the calls made through it by operation name. Each forwarding
 * method notes its name, then hands its arguments to the host and returns the host's result
 * unchanged, so the caller sees the host's own successes and failures. A test can then ask for one
 * operation's count or for the sum.
 */
#include "support/counting_files.h"

#include "support/failing_allocator.h"

namespace duskave {

// The count is the test's bookkeeping, not an allocation of the code under test.
void CountingFiles::note(const char* operation) {
  // Must exist before the map is touched: the first use of a name inserts an entry, and counting
  // that allocation would shift the numbers by which a test picks the one to fail.
  testing::UncountedAllocations mine;
  ++calls_[operation];
}

HostError CountingFiles::openRead(const std::string& hostPath, int& handle) {
  // Noted before the host is asked, so failed attempts count as well.
  note("openRead");
  return host_.openRead(hostPath, handle);
}
HostError CountingFiles::openWrite(const std::string& hostPath, int& handle) {
  note("openWrite");
  return host_.openWrite(hostPath, handle);
}
HostError CountingFiles::createExclusive(const std::string& hostPath, int& handle) {
  note("createExclusive");
  return host_.createExclusive(hostPath, handle);
}
HostError CountingFiles::openStandard(int stream, int& handle) {
  note("openStandard");
  return host_.openStandard(stream, handle);
}
HostError CountingFiles::identify(int handle, FileIdentity& identity) {
  note("identify");
  return host_.identify(handle, identity);
}
HostError CountingFiles::read(int handle, char* buffer, std::size_t size, std::size_t& got) {
  note("read");
  return host_.read(handle, buffer, size, got);
}
HostError CountingFiles::write(int handle, const char* data, std::size_t size,
                               std::size_t& written) {
  note("write");
  return host_.write(handle, data, size, written);
}
HostError CountingFiles::truncateToEmpty(int handle) {
  note("truncateToEmpty");
  return host_.truncateToEmpty(handle);
}
HostError CountingFiles::close(int handle) {
  note("close");
  return host_.close(handle);
}
HostError CountingFiles::entryKind(const std::string& hostPath, EntryKind& kind) {
  note("entryKind");
  return host_.entryKind(hostPath, kind);
}
HostError CountingFiles::listDirectory(const std::string& hostPath,
                                       std::vector<std::string>& names) {
  note("listDirectory");
  return host_.listDirectory(hostPath, names);
}
bool CountingFiles::canQueryFreeSpace(const std::string& hostDirectory) {
  note("canQueryFreeSpace");
  return host_.canQueryFreeSpace(hostDirectory);
}

int CountingFiles::count(const std::string& operation) const {
  // Looked up with find, so that asking about an operation that was not called gives 0 and adds no
  // entry.
  auto found = calls_.find(operation);
  return found == calls_.end() ? 0 : found->second;
}

int CountingFiles::total() const {
  // Two reads and one close, for example, give 3.
  int sum = 0;
  for (const auto& [operation, calls] : calls_) sum += calls;
  return sum;
}

}  // namespace duskave
