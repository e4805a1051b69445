// HostFiles over the real host that counts the calls made through it, so a test can tell how
// much an operation costs the host. It can be made to refuse every directory handle, as the
// host does when the process is near its limit of handles.
#pragma once

#include <map>
#include <string>

#include "host/posix_files.h"

namespace duskave {

class CountingFiles : public HostFiles {
 public:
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

  // openDirectory gives kTooManyFiles (and is counted all the same).
  bool refuseDirectoryHandles = false;

  // Calls by operation name ("openRead", "listDirectory", ...).
  int count(const std::string& operation) const;
  // All calls, of every operation.
  int total() const;
  void reset() { calls_.clear(); }

 private:
  void note(const char* operation);

  PosixFiles host_;
  std::map<std::string, int> calls_;
};

}  // namespace duskave
