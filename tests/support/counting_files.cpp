#include "support/counting_files.h"

namespace duskave {

HostError CountingFiles::openRead(const std::string& hostPath, int& handle) {
  ++calls_["openRead"];
  return host_.openRead(hostPath, handle);
}
HostError CountingFiles::openWrite(const std::string& hostPath, int& handle) {
  ++calls_["openWrite"];
  return host_.openWrite(hostPath, handle);
}
HostError CountingFiles::createExclusive(const std::string& hostPath, int& handle) {
  ++calls_["createExclusive"];
  return host_.createExclusive(hostPath, handle);
}
HostError CountingFiles::openStandard(int stream, int& handle) {
  ++calls_["openStandard"];
  return host_.openStandard(stream, handle);
}
HostError CountingFiles::identify(int handle, FileIdentity& identity) {
  ++calls_["identify"];
  return host_.identify(handle, identity);
}
HostError CountingFiles::read(int handle, char* buffer, std::size_t size, std::size_t& got) {
  ++calls_["read"];
  return host_.read(handle, buffer, size, got);
}
HostError CountingFiles::write(int handle, const char* data, std::size_t size,
                               std::size_t& written) {
  ++calls_["write"];
  return host_.write(handle, data, size, written);
}
HostError CountingFiles::truncateToEmpty(int handle) {
  ++calls_["truncateToEmpty"];
  return host_.truncateToEmpty(handle);
}
HostError CountingFiles::close(int handle) {
  ++calls_["close"];
  return host_.close(handle);
}
HostError CountingFiles::entryKind(const std::string& hostPath, EntryKind& kind) {
  ++calls_["entryKind"];
  return host_.entryKind(hostPath, kind);
}
HostError CountingFiles::listDirectory(const std::string& hostPath,
                                       std::vector<std::string>& names) {
  ++calls_["listDirectory"];
  return host_.listDirectory(hostPath, names);
}
bool CountingFiles::canQueryFreeSpace(const std::string& hostDirectory) {
  ++calls_["canQueryFreeSpace"];
  return host_.canQueryFreeSpace(hostDirectory);
}

int CountingFiles::count(const std::string& operation) const {
  auto found = calls_.find(operation);
  return found == calls_.end() ? 0 : found->second;
}

int CountingFiles::total() const {
  int sum = 0;
  for (const auto& [operation, calls] : calls_) sum += calls;
  return sum;
}

}  // namespace duskave
