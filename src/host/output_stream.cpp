/*
 * Gathers bytes in pending_ and writes them out once 65536 or more wait, on flush, or at
 * destruction.
 */
#include "host/output_stream.h"

#include <unistd.h>

#include <cerrno>

namespace duskave {

FdOutputStream::~FdOutputStream() { flush(); }

void FdOutputStream::write(std::string_view bytes) {
  pending_.append(bytes);
  if (pending_.size() >= kPiece) flush();
}

void FdOutputStream::flush() {
  std::size_t done = 0;
  while (done < pending_.size()) {
    ssize_t n = ::write(fd_, pending_.data() + done, pending_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // ignored: the rest is dropped
    // After a short write the next pass sends only the remainder.
    done += static_cast<std::size_t>(n);
  }
  pending_.clear();
}

}  // namespace duskave
