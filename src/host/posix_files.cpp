#include "host/posix_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "host/interruptible_wait.h"

namespace duskave {

HostError hostErrorFromErrno(int error) {
  switch (error) {
    case 0:
      return HostError::kNone;
    case ENOENT:
      return HostError::kNotFound;
    case ENOTDIR:
    case ELOOP:
      return HostError::kNotDirectory;
    case EISDIR:
      return HostError::kIsDirectory;
    case EACCES:
    case EPERM:
      return HostError::kAccessDenied;
    case EMFILE:
    case ENFILE:
      return HostError::kTooManyFiles;
    case EROFS:
      return HostError::kReadOnly;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
    case EMLINK:
      return HostError::kNoSpace;
    case ETXTBSY:
    case EAGAIN:
    case EDEADLK:
    case ENOLCK:
      return HostError::kLocked;
    case EEXIST:
      return HostError::kExists;
    case ENOMEM:
      return HostError::kNoMemory;
    case EIO:
    case ENXIO:
    case ENODEV:
      return HostError::kIoError;
    default:
      return HostError::kOther;
  }
}

namespace {

// The handle that the *at calls take for a directory: the working directory for kWholePath.
int atHandle(int directory) { return directory < 0 ? AT_FDCWD : directory; }

// An open that failed: tried again while a signal cuts it short, else its error. Out of line, so
// that an open that succeeds at once costs only the call.
[[gnu::noinline]] HostError retryOpen(int directory, HostName name, int flags, int& handle) {
  while (handle < 0 && errno == EINTR) {
    handle = ::openat(atHandle(directory), name.c_str(), flags, 0666);
  }
  if (handle >= 0) return HostError::kNone;
  return hostErrorFromErrno(errno);
}

// Without blocking: an open of a FIFO or a device never waits for another process.
HostError openWith(int directory, HostName name, int flags, int& handle) {
  flags |= O_CLOEXEC | O_NONBLOCK;
  handle = ::openat(atHandle(directory), name.c_str(), flags, 0666);
  if (handle >= 0) return HostError::kNone;
  return retryOpen(directory, name, flags, handle);
}

// The kind of an entry by its mode.
EntryKind kindOf(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::kFile;
  if (S_ISDIR(mode)) return EntryKind::kDirectory;
  if (S_ISCHR(mode)) return EntryKind::kCharacterDevice;
  return EntryKind::kOther;
}

// Whether the handle leaves fewer than `spare` handles free above it under the process's limit.
bool amongTheLast(int handle, int spare) {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return false;
  return static_cast<rlim_t>(handle) + static_cast<rlim_t>(spare) >= limit.rlim_cur;
}

}  // namespace

void PosixFiles::learnKind(int handle, bool regular) {
  if (handle < 0 || handle >= kTrackedHandles) return;
  kinds_[handle] = regular ? HandleKind::kRegular : HandleKind::kOther;
}

bool PosixFiles::waits(int handle) {
  if (handle < 0 || handle >= kTrackedHandles) return true;
  // Learnt at the handle's first read or write, unless its open did, and kept until it is
  // closed.
  if (kinds_[handle] == HandleKind::kUnknown) learnKind(handle, isRegularFile(handle));
  return kinds_[handle] != HandleKind::kRegular;
}

HostError PosixFiles::openDirectory(int directory, HostName name, int& handle) {
  do {
    handle = ::openat(atHandle(directory), name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  } while (handle < 0 && errno == EINTR);
  if (handle < 0) return hostErrorFromErrno(errno);
  if (amongTheLast(handle, kSpareHandles)) {
    ::close(handle);
    handle = -1;
    return HostError::kTooManyFiles;
  }
  return HostError::kNone;
}

HostError PosixFiles::openRead(int directory, HostName name, int& handle) {
  const HostError error = openWith(directory, name, O_RDONLY, handle);
  if (error != HostError::kNone) return error;
  struct stat info;
  if (::fstat(handle, &info) != 0) return HostError::kNone;  // learnt at the first read
  learnKind(handle, S_ISREG(info.st_mode));
  if (readAheadHandle_ == kNoHandle && S_ISREG(info.st_mode)) {
    readAheadHandle_ = handle;
    filled_ = used_ = 0;
  }
  return HostError::kNone;
}

HostError PosixFiles::openWrite(int directory, HostName name, int& handle) {
  // A file to be written that is itself a symbolic link is refused, not written through: in a
  // directory that others can write into, a planted link would let them overwrite any file of
  // whoever runs the program. Links among the directories above it are followed.
  const HostError error = openWith(directory, name, O_WRONLY | O_NOFOLLOW, handle);
  if (handle < 0 && errno == ELOOP) return HostError::kAccessDenied;
  return error;
}

HostError PosixFiles::createExclusive(int directory, HostName name, int& handle) {
  const HostError error = openWith(directory, name, O_WRONLY | O_CREAT | O_EXCL, handle);
  // What an exclusive creation opens is the new, ordinary file it made.
  if (error == HostError::kNone) learnKind(handle, true);
  return error;
}

HostError PosixFiles::openStandard(int stream, int& handle) {
  handle = ::fcntl(stream, F_DUPFD_CLOEXEC, 3);
  return handle >= 0 ? HostError::kNone : hostErrorFromErrno(errno);
}

HostError PosixFiles::identify(int handle, FileIdentity& identity) {
  struct stat info;
  if (::fstat(handle, &info) != 0) return hostErrorFromErrno(errno);
  learnKind(handle, S_ISREG(info.st_mode));
  identity.device = static_cast<std::uint64_t>(info.st_dev);
  identity.inode = static_cast<std::uint64_t>(info.st_ino);
  identity.kind = kindOf(info.st_mode);
  identity.characterDevice =
      S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode);
  identity.modified =
      static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  return HostError::kNone;
}

namespace {

// A read; one that may wait (`waits`) waits in poll first, so that a termination request cuts
// it short. A FIFO opened without blocking has no writer until one comes: its poll waits for
// the writer's bytes, or for the writer's end.
HostError readDirect(int handle, char* buffer, std::size_t size, std::size_t& got, bool waits) {
  got = 0;
  ssize_t n;
  for (;;) {
    if (waits && waitUntilReady(handle, POLLIN) == WaitResult::kInterrupted) {
      return HostError::kInterrupted;
    }
    n = ::read(handle, buffer, size);
    if (n < 0 && (errno == EINTR || (waits && errno == EAGAIN))) continue;
    break;
  }
  if (n < 0) return hostErrorFromErrno(errno);
  got = static_cast<std::size_t>(n);
  return HostError::kNone;
}

}  // namespace

HostError PosixFiles::read(int handle, char* buffer, std::size_t size, std::size_t& got) {
  if (handle != readAheadHandle_ || size == 0) {
    return readDirect(handle, buffer, size, got, size > 0 && waits(handle));
  }
  if (used_ == filled_) {
    used_ = 0;
    const HostError error = readDirect(handle, piece_.data(), piece_.size(), filled_, false);
    if (error != HostError::kNone) {
      got = 0;
      return error;
    }
  }
  got = std::min(size, filled_ - used_);
  std::memcpy(buffer, piece_.data() + used_, got);
  used_ += got;
  return HostError::kNone;
}

HostError PosixFiles::write(int handle, const char* data, std::size_t size, std::size_t& written) {
  written = 0;
  // The common write: an ordinary file, known as one, takes all the bytes in its first call.
  // What it does not take goes the general way, out of line.
  if (size > 0 && handle >= 0 && handle < kTrackedHandles &&
      kinds_[handle] == HandleKind::kRegular) {
    const ssize_t n = ::write(handle, data, size);
    if (n == static_cast<ssize_t>(size)) {
      written = size;
      return HostError::kNone;
    }
    if (n < 0 && errno != EINTR) return hostErrorFromErrno(errno);
    if (n == 0) return HostError::kNoSpace;
    if (n > 0) written = static_cast<std::size_t>(n);
  }
  return writeRest(handle, data, size, written);
}

// Writes the bytes after the `written` ones, in as many calls as it takes; one that may wait
// (`waits`) waits in poll first and writes at most kWaitingWritePiece at once.
HostError PosixFiles::writeRest(int handle, const char* data, std::size_t size,
                                std::size_t& written) {
  const bool mayWait = waits(handle);
  while (written < size) {
    std::size_t piece = size - written;
    if (mayWait) {
      // A reader that takes nothing makes this wait, as long as no termination is requested.
      if (waitUntilReady(handle, POLLOUT) == WaitResult::kInterrupted) {
        return HostError::kInterrupted;
      }
      piece = std::min(piece, kWaitingWritePiece);
    }
    ssize_t n = ::write(handle, data + written, piece);
    if (n < 0) {
      if (errno == EINTR || (mayWait && errno == EAGAIN)) continue;
      return hostErrorFromErrno(errno);
    }
    if (n == 0) return HostError::kNoSpace;
    written += static_cast<std::size_t>(n);
  }
  return HostError::kNone;
}

HostError PosixFiles::truncateToEmpty(int handle) {
  if (::ftruncate(handle, 0) != 0) return hostErrorFromErrno(errno);
  if (::lseek(handle, 0, SEEK_SET) < 0) return hostErrorFromErrno(errno);
  return HostError::kNone;
}

HostError PosixFiles::lockExclusive(int handle) {
  if (::flock(handle, LOCK_EX | LOCK_NB) == 0) return HostError::kNone;
  switch (errno) {
    case EWOULDBLOCK:
      return HostError::kLocked;
    case EINVAL:
    case EOPNOTSUPP:
    case ENOSYS:
    case ENOLCK:
      // A file system that keeps no locks, or cannot give one now (a network file system
      // without its lock service): the file is written unlocked, as it always was.
      return HostError::kNone;
    default:
      return hostErrorFromErrno(errno);
  }
}

HostError PosixFiles::close(int handle) {
  if (handle == readAheadHandle_) readAheadHandle_ = kNoHandle;
  if (handle >= 0 && handle < kTrackedHandles) kinds_[handle] = HandleKind::kUnknown;
  // The handle is released even when close reports an error; it is never closed twice.
  if (::close(handle) != 0 && errno != EINTR) return hostErrorFromErrno(errno);
  return HostError::kNone;
}

HostError PosixFiles::entryKind(int directory, HostName name, EntryKind& kind) {
  struct stat info;
  if (::fstatat(atHandle(directory), name.c_str(), &info, 0) != 0) {
    kind = EntryKind::kMissing;
    return errno == ENOENT ? HostError::kNone : hostErrorFromErrno(errno);
  }
  kind = kindOf(info.st_mode);
  return HostError::kNone;
}

HostError PosixFiles::listDirectory(int directory, HostName name, std::vector<std::string>& names) {
  names.clear();
  // A handle of O_PATH cannot be read; the listing opens the directory for reading itself.
  int handle;
  do {
    handle = ::openat(atHandle(directory), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (handle < 0 && errno == EINTR);
  if (handle < 0) return hostErrorFromErrno(errno);
  DIR* dir = ::fdopendir(handle);
  if (dir == nullptr) {
    const int error = errno;
    ::close(handle);
    return hostErrorFromErrno(error);
  }
  errno = 0;
  try {
    while (struct dirent* entry = ::readdir(dir)) {
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      names.emplace_back(entry->d_name);
    }
  } catch (...) {
    ::closedir(dir);  // no memory for the names: the handle is not left open
    throw;
  }
  int error = errno;
  ::closedir(dir);
  return hostErrorFromErrno(error);
}

bool PosixFiles::canQueryFreeSpace(const std::string& hostDirectory) {
  struct statvfs info;
  struct stat dirInfo;
  return ::stat(hostDirectory.c_str(), &dirInfo) == 0 && S_ISDIR(dirInfo.st_mode) &&
         ::statvfs(hostDirectory.c_str(), &info) == 0;
}

// The real time, in nanoseconds, as the file times are: a file's time is never later than the
// moment it changed, whether the file system keeps it to the nanosecond or to a clock tick.
std::int64_t PosixFiles::fileTime() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
}

}  // namespace duskave
