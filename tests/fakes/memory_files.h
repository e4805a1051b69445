// HostFiles in memory: a tree of directories, files with their bytes and character devices,
// reached by whole host paths ("/board/DESC", a relative one taken from the root) or by names
// relative to a directory handle, with the errors the host gives: a missing entry, a missing
// directory on the way, a component that is no directory, a name taken, a directory where a
// file was wanted. A whole run can work on it in this process without touching the disk;
// RecordingFiles over it counts the calls and fails them on purpose.
//
// It holds the root "/" and the null device "/dev/null" from the start. Handles on standard
// input read `standardInput`; handles on standard output add to `standardOutput`. Handles are
// numbered from 3 up and never given twice. The free space of a directory can always be told.
// There are no symbolic links, no permissions and no limits of handles or space (RecordingFiles
// fails what a test needs failed); a file opened for reading reads what it holds at each read.
// An entry's lock is held by one handle at a time, until that handle is closed.
// Its file time counts the changes of its files: each one (a file added or made, written or
// cut) gives the file the next time.
// Its own bookkeeping is the test's: its allocations are neither counted nor failed, except for
// the names of a listing, which the host's listing makes in the program too.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ports/host_files.h"

namespace duskave::testing {

class MemoryFiles : public HostFiles {
 public:
  MemoryFiles();
  ~MemoryFiles() override;
  MemoryFiles(const MemoryFiles&) = delete;
  MemoryFiles& operator=(const MemoryFiles&) = delete;

  // The test's side, by whole host paths; each makes the directories above the entry.
  void addDirectory(const std::string& path);
  // A file holding the bytes, in place of any entry of that name.
  void addFile(const std::string& path, const std::string& bytes = "");
  // The bytes of the file at the path; nothing when there is no file there.
  std::optional<std::string> fileBytes(const std::string& path) const;
  // Every file below the directory, by its path relative to it ("DESC/DEMO.EXD"), with its
  // bytes.
  std::map<std::string, std::string> filesBelow(const std::string& directory) const;
  // How many handles are open.
  std::size_t openHandles() const;

  std::string standardInput;
  std::string standardOutput;

  HostError openDirectory(int directory, HostName name, int& handle) override;
  HostError openRead(int directory, HostName name, int& handle) override;
  HostError openWrite(int directory, HostName name, int& handle) override;
  HostError createExclusive(int directory, HostName name, int& handle) override;
  HostError openStandard(int stream, int& handle) override;
  HostError identify(int handle, FileIdentity& identity) override;
  HostError read(int handle, char* buffer, std::size_t size, std::size_t& got) override;
  HostError write(int handle, const char* data, std::size_t size, std::size_t& written) override;
  HostError truncateToEmpty(int handle) override;
  HostError lockExclusive(int handle) override;
  HostError close(int handle) override;
  HostError entryKind(int directory, HostName name, EntryKind& kind) override;
  HostError listDirectory(int directory, HostName name, std::vector<std::string>& names) override;
  bool canQueryFreeSpace(const std::string& hostDirectory) override;
  std::int64_t fileTime() override;

 private:
  struct Node;
  using NodePtr = std::shared_ptr<Node>;
  enum class Use { kDirectory, kRead, kWrite, kStandardInput, kStandardOutput };
  struct Handle {
    NodePtr node;
    Use use;
    std::size_t position = 0;
  };
  // Where a name leads: the directory that holds its last component, that component, and the
  // entry it names (null when there is none).
  struct Place {
    NodePtr parent;
    std::string name;
    NodePtr node;
  };

  // The place of the name, from the directory of the handle (or the root for kWholePath);
  // kNotFound or kNotDirectory when a directory on the way is missing or no directory.
  HostError find(int directory, std::string_view name, Place& place) const;
  // The entry that the name names; kNotFound when there is none.
  HostError findExisting(int directory, std::string_view name, NodePtr& node) const;
  HostError openExisting(int directory, std::string_view name, Use use, int& handle);
  // The place of a whole path of the test's, with the directories above it made.
  Place make(const std::string& path);
  NodePtr newNode(EntryKind kind);
  int give(NodePtr node, Use use);
  Handle* handleOf(int handle);

  NodePtr root_;
  std::map<int, Handle> handles_;
  int nextHandle_ = 3;
  std::uint64_t nextInode_ = 1;
  std::int64_t clock_ = 0;
};

}  // namespace duskave::testing
