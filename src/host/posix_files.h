// HostFiles on Linux: plain POSIX calls, with errno turned into HostError.
#pragma once

#include "host/host_files.h"

namespace duskave {

class PosixFiles : public HostFiles {
 public:
  HostError openRead(const std::string& hostPath, int& handle) override;
  HostError openWrite(const std::string& hostPath, int& handle) override;
  HostError createExclusive(const std::string& hostPath, int& handle) override;
  HostError openStandard(int stream, int& handle) override;
  HostError identify(int handle, FileIdentity& identity) override;
  HostError read(int handle, char* buffer, std::size_t size, std::size_t& got) override;
  HostError write(int handle, const char* data, std::size_t size,
                  std::size_t& written) override;
  HostError truncateToEmpty(int handle) override;
  HostError close(int handle) override;
  HostError entryKind(const std::string& hostPath, EntryKind& kind) override;
  HostError listDirectory(const std::string& hostPath, std::vector<std::string>& names) override;
  bool canQueryFreeSpace(const std::string& hostDirectory) override;
};

// The HostError for an errno value.
HostError hostErrorFromErrno(int error);

}  // namespace duskave
