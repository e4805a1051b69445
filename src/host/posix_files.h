// HostFiles on Linux: plain POSIX calls, with errno turned into HostError. Names are reached
// with the *at calls relative to a directory handle (O_PATH), or from the working directory for
// kWholePath.
//
// A directory handle is refused (kTooManyFiles) when fewer than kSpareHandles handles would be
// left above it under the process's limit: the handles kept on directories never take the
// ones that the files need.
//
// One regular file opened for reading at a time is read ahead in pieces of kReadAheadSize:
// each read is served from the piece, and the file is read again only when the piece is used
// up. The bytes handed out are those that reading the file directly gives, in the same order,
// with 0 only at its end; a listing read 512 bytes at a time then costs one host read per
// 64 KiB instead of one per 512 bytes. Other files (terminals, pipes, devices, and a second
// regular file open while the first is) are read directly, so that no more is taken from a
// stream than was asked for. The piece is part of the object: reading takes no memory.
//
// No call waits for another process without a termination request cutting it short: files
// are opened without blocking (a FIFO for reading waits for its writer in its first read; a
// FIFO for writing without a reader fails with kIoError), and a read or a write of anything
// but an ordinary file waits in poll, on the handle and on the run's wake handle together.
//
// lockExclusive is flock's lock, which belongs to the open and not to the process: two opens
// of one file exclude each other, in one process or in two, and the close releases it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "ports/host_files.h"

namespace duskave {

class PosixFiles : public HostFiles {
 public:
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

  static constexpr std::size_t kReadAheadSize = std::size_t{64} * 1024;
  static constexpr int kSpareHandles = 16;

 private:
  static constexpr int kNoHandle = -1;
  // The handle the piece belongs to; bytes [used, filled) of it are still to be handed out.
  int readAheadHandle_ = kNoHandle;
  std::size_t filled_ = 0;
  std::size_t used_ = 0;
  std::array<char, kReadAheadSize> piece_;
  // Whether a handle may wait (it is no ordinary file): it is then read and written after a
  // poll. The kind of the handles below kTrackedHandles is learnt once and kept (one byte each,
  // so that every read and write asks it in one look-up): from the open that made the file or
  // looked at it, or else at the first read or write.
  static constexpr int kTrackedHandles = 1024;
  enum class HandleKind : std::uint8_t { kUnknown, kRegular, kOther };
  std::array<HandleKind, kTrackedHandles> kinds_{};
  [[gnu::noinline]] HostError writeRest(int handle, const char* data, std::size_t size,
                                        std::size_t& written);
  bool waits(int handle);
  void learnKind(int handle, bool regular);
};

// The HostError for an errno value.
HostError hostErrorFromErrno(int error);

}  // namespace duskave
