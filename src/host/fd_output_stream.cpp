#include "host/fd_output_stream.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "host/interruptible_wait.h"

namespace duskave {

FdOutputStream::FdOutputStream(int fd) : fd_(fd), regular_(isRegularFile(fd)) {
  try {
    pending_.resize(kPiece);
  } catch (const std::bad_alloc&) {
    // Without a store every write goes out at once.
  }
}

FdOutputStream::~FdOutputStream() { flush(); }

void FdOutputStream::write(std::string_view bytes) {
  // The common write fits the store with room to spare: it is only copied.
  if (bytes.size() < pending_.size() - used_) {
    std::memcpy(pending_.data() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
    return;
  }
  writeFilling(bytes);
}

void FdOutputStream::writeFilling(std::string_view bytes) {
  if (bytes.size() > pending_.size() - used_) flush();
  if (bytes.size() >= pending_.size()) {
    writeOut(bytes.data(), bytes.size());
    return;
  }
  std::memcpy(pending_.data() + used_, bytes.data(), bytes.size());
  used_ += bytes.size();
  if (used_ == pending_.size()) flush();
}

void FdOutputStream::flush() {
  writeOut(pending_.data(), used_);
  used_ = 0;
}

void FdOutputStream::writeOut(const char* bytes, std::size_t length) {
  while (length > 0) {
    std::size_t piece = length;
    if (!regular_) {
      // Ended from outside while the reader takes nothing: the rest is dropped.
      if (waitUntilReady(fd_, POLLOUT) == WaitResult::kInterrupted) return;
      piece = std::min(piece, kWaitingWritePiece);
    }
    ssize_t n = ::write(fd_, bytes, piece);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return;  // ignored: the rest is dropped
    bytes += n;
    length -= static_cast<std::size_t>(n);
  }
}

}  // namespace duskave
