/*
 * Every host operation here first adds one to a tally kept under the method's own name, then goes
 * with its arguments unchanged to the real host, whose answer is returned as it came. Because the
 * tally comes first, calls that fail are counted too. The name given to note must match the one a
 * test passes to count, since a mismatch reads as 0 and not as an error. The map has no lock, so
 * calls must come from one thread at a time.
 */
#include "fakes/counting_files.h"

#include "support/failing_allocator.h"

namespace duskave {

// The count is the test's bookkeeping, not an allocation of the code under test.
void CountingFiles::note(const char* operation) {
  // Has to live until the increment is done: building the key string and adding a map entry may
  // both allocate.
  testing::UncountedAllocations mine;
  ++calls_[operation];
}

HostError CountingFiles::openDirectory(int directory, const std::string& name, int& handle) {
  note("openDirectory");
  // Returns before the host is asked, so no handle is opened and the caller's handle stays as it
  // was.
  if (refuseDirectoryHandles) return HostError::kTooManyFiles;
  return host_.openDirectory(directory, name, handle);
}
HostError CountingFiles::openRead(int directory, const std::string& name, int& handle) {
  note("openRead");
  return host_.openRead(directory, name, handle);
}
HostError CountingFiles::openWrite(int directory, const std::string& name, int& handle) {
  note("openWrite");
  return host_.openWrite(directory, name, handle);
}
HostError CountingFiles::createExclusive(int directory, const std::string& name, int& handle) {
  note("createExclusive");
  return host_.createExclusive(directory, name, handle);
}
HostError CountingFiles::openStandard(int stream, int& handle) {
  note("openStandard");
  return host_.openStandard(stream, handle);
}
HostError CountingFiles::identify(int handle, FileIdentity& identity) {
  note("identify");
  return host_.identify(handle, identity);
}
// Counts calls, not bytes: a file read in three pieces adds 3.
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
HostError CountingFiles::entryKind(int directory, const std::string& name, EntryKind& kind) {
  note("entryKind");
  return host_.entryKind(directory, name, kind);
}
HostError CountingFiles::listDirectory(int directory, const std::string& name,
                                       std::vector<std::string>& names) {
  note("listDirectory");
  return host_.listDirectory(directory, name, names);
}
bool CountingFiles::canQueryFreeSpace(const std::string& hostDirectory) {
  note("canQueryFreeSpace");
  return host_.canQueryFreeSpace(hostDirectory);
}

int CountingFiles::count(const std::string& operation) const {
  auto found = calls_.find(operation);
  // A lookup with find adds no entry, so asking about an operation never called leaves the map
  // alone.
  return found == calls_.end() ? 0 : found->second;
}

int CountingFiles::total() const {
  int sum = 0;
  // Two openRead calls and one close give 3.
  for (const auto& [operation, calls] : calls_) sum += calls;
  return sum;
}

}  // namespace duskave
