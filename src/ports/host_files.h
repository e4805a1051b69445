// The seam between the file channels and the host's file system. Everything the channels and
// the path lookup ask of Linux goes through this interface, so that tests can drive them with
// real files (PosixFiles) or fail any single operation on purpose.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace duskave {

// Why the host refused an operation. The channels turn these into run-time error numbers,
// taking into account which operation was refused.
enum class HostError {
  kNone,
  kNotFound,      // the entry does not exist
  kNotDirectory,  // a component of the path is not a directory
  kIsDirectory,   // the path names a directory where a file was wanted
  kAccessDenied,  // the file's permissions refuse the access
  kTooManyFiles,  // no file handle left, for the process or the system
  kReadOnly,      // the medium is read-only
  kNoSpace,       // no room left on the medium (or over the quota)
  kLocked,        // a lock or sharing violation
  kExists,        // an exclusive creation found the name taken
  kNoMemory,      // the host ran out of memory
  kIoError,       // a hardware or device failure
  kOther,         // anything else
  kInterrupted,   // a wait for another program cut short by a termination request
};

enum class EntryKind { kMissing, kFile, kDirectory, kCharacterDevice, kOther };

// What identifies an open file on the host, what kind of file it is, and when its content last
// changed, in the host's file time (see HostFiles::fileTime).
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  // kFile for an ordinary file, kCharacterDevice, kDirectory; kOther for a FIFO, a socket or a
  // block device.
  EntryKind kind = EntryKind::kFile;
  // Its bytes pass as they come, with no content to cut: a character device, a FIFO or a
  // socket.
  bool characterDevice = false;
  std::int64_t modified = 0;
};

// Files and directories are reached by a name relative to a handle on the directory that holds
// them (openDirectory), so that the host looks up one name and not every directory of a path;
// kWholePath instead of a handle: the name is a whole host path.
inline constexpr int kWholePath = -1;

// A name, or a whole host path, as the host's calls take it: characters that a NUL ends, held by
// the caller for the call, so that no call copies a name to hand it to the host. Made from a
// std::string, from a text with its NUL, or from the end of a std::string (a path's last name).
class HostName {
 public:
  HostName() = default;
  // Implicit, as std::string_view's: a call takes a name the way it takes the text it views.
  HostName(const std::string& text)  // NOLINT(google-explicit-constructor)
      : text_(text.c_str()), size_(text.size()) {}
  HostName(const char* text)  // NOLINT(google-explicit-constructor)
      : text_(text), size_(std::char_traits<char>::length(text)) {}
  // The characters of the text from `start` (at most its size) to its end.
  static HostName tailOf(const std::string& text, std::size_t start) {
    return HostName(text.c_str() + start, text.size() - start);
  }

  const char* c_str() const { return text_; }
  std::string_view view() const { return {text_, size_}; }

 private:
  HostName(const char* text, std::size_t size) : text_(text), size_(size) {}

  const char* text_ = "";
  std::size_t size_ = 0;
};

class HostFiles {
 public:
  virtual ~HostFiles() = default;

  // A handle on the directory that the name names, a symbolic link to one followed, through
  // which the names in it are reached; it opens nothing for reading or writing and is released
  // with close. kNotDirectory for anything but a directory; kTooManyFiles when the handle would
  // be one of the last few the process may have, which are kept for the files themselves.
  virtual HostError openDirectory(int directory, HostName name, int& handle) = 0;
  // Opens an existing file for reading.
  virtual HostError openRead(int directory, HostName name, int& handle) = 0;
  // Opens an existing file for writing, in place: nothing is cut. A name that is a symbolic
  // link is refused with kAccessDenied.
  virtual HostError openWrite(int directory, HostName name, int& handle) = 0;
  // Creates a new, empty file for writing; kExists when the name is taken.
  virtual HostError createExclusive(int directory, HostName name, int& handle) = 0;
  // A new handle on the process's standard input (0) or standard output (1).
  virtual HostError openStandard(int stream, int& handle) = 0;

  virtual HostError identify(int handle, FileIdentity& identity) = 0;
  // Reads up to size bytes; got is 0 at the end of the file. A read that waits (a pipe, a
  // device, a terminal) gives kInterrupted once a termination is requested.
  virtual HostError read(int handle, char* buffer, std::size_t size, std::size_t& got) = 0;
  // Writes the bytes; written tells how many the host took before it stopped. A write that
  // waits for a reader gives kInterrupted once a termination is requested.
  virtual HostError write(int handle, const char* data, std::size_t size, std::size_t& written) = 0;
  // Cuts the file to length 0 and moves to its start.
  virtual HostError truncateToEmpty(int handle) = 0;
  // Takes an exclusive advisory lock (flock) on the open file without waiting; it is held until
  // the handle is closed. kLocked when another open of the file holds one, in this process or
  // another. A file system that keeps no locks gives none, and no error.
  virtual HostError lockExclusive(int handle) = 0;
  // Closes the handle; the handle is gone afterwards whatever the result.
  virtual HostError close(int handle) = 0;

  // What the name names, a final symbolic link followed; a missing entry, or a link to nothing,
  // is kMissing and no error.
  virtual HostError entryKind(int directory, HostName name, EntryKind& kind) = 0;
  // The names in the directory that the name names ("." for the directory of the handle
  // itself), without "." and "..".
  virtual HostError listDirectory(int directory, HostName name,
                                  std::vector<std::string>& names) = 0;
  // Whether the host can tell the free space of the file system holding the directory.
  virtual bool canQueryFreeSpace(const std::string& hostDirectory) = 0;
  // The host's file time now: a file whose content changes from here on gets a later one.
  virtual std::int64_t fileTime() = 0;
};

}  // namespace duskave
