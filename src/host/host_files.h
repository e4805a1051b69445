// The seam between the file channels and the host's file system. Everything the channels and
// the path lookup ask of Linux goes through this interface, so that tests can drive them with
// real files (PosixFiles) or fail any single operation on purpose.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace duskave {

// Why the host refused an operation. The channels turn these into run-time error numbers,
// taking into account which operation was refused.
enum class HostError {
  kNone,
  kNotFound,       // the entry does not exist
  kNotDirectory,   // a component of the path is not a directory
  kIsDirectory,    // the path names a directory where a file was wanted
  kAccessDenied,   // the file's permissions refuse the access
  kTooManyFiles,   // no file handle left, for the process or the system
  kReadOnly,       // the medium is read-only
  kNoSpace,        // no room left on the medium (or over the quota)
  kLocked,         // a lock or sharing violation
  kExists,         // an exclusive creation found the name taken
  kNoMemory,       // the host ran out of memory
  kIoError,        // a hardware or device failure
  kOther,          // anything else
  kInterrupted,    // a wait for another program cut short by a termination request
};

enum class EntryKind { kMissing, kFile, kDirectory, kCharacterDevice, kOther };

// What identifies an open file on the host, and whether it is a character device.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool characterDevice = false;
};

class HostFiles {
 public:
  virtual ~HostFiles() = default;

  // Opens an existing file for reading.
  virtual HostError openRead(const std::string& hostPath, int& handle) = 0;
  // Opens an existing file for writing, in place: nothing is cut. A path whose last name is a
  // symbolic link is refused with kAccessDenied.
  virtual HostError openWrite(const std::string& hostPath, int& handle) = 0;
  // Creates a new, empty file for writing; kExists when the name is taken.
  virtual HostError createExclusive(const std::string& hostPath, int& handle) = 0;
  // A new handle on the process's standard input (0) or standard output (1).
  virtual HostError openStandard(int stream, int& handle) = 0;

  virtual HostError identify(int handle, FileIdentity& identity) = 0;
  // Reads up to size bytes; got is 0 at the end of the file. A read that waits (a pipe, a
  // device, a terminal) gives kInterrupted once a termination is requested.
  virtual HostError read(int handle, char* buffer, std::size_t size, std::size_t& got) = 0;
  // Writes the bytes; written tells how many the host took before it stopped. A write that
  // waits for a reader gives kInterrupted once a termination is requested.
  virtual HostError write(int handle, const char* data, std::size_t size,
                          std::size_t& written) = 0;
  // Cuts the file to length 0 and moves to its start.
  virtual HostError truncateToEmpty(int handle) = 0;
  // Closes the handle; the handle is gone afterwards whatever the result.
  virtual HostError close(int handle) = 0;

  // What the path names, without following a final link's absence as an error.
  virtual HostError entryKind(const std::string& hostPath, EntryKind& kind) = 0;
  // The names in a directory, without "." and "..".
  virtual HostError listDirectory(const std::string& hostPath,
                                  std::vector<std::string>& names) = 0;
  // Whether the host can tell the free space of the file system holding the directory.
  virtual bool canQueryFreeSpace(const std::string& hostDirectory) = 0;
};

}  // namespace duskave
