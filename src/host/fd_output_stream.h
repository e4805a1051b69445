// Standard output on Linux: the output stream over a file descriptor.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "ports/output_stream.h"

namespace duskave {

// An OutputStream over a file descriptor. The bytes wait in a store of its own, made with it
// on the heap, so that the stream takes little of the stack it lives on; a write larger than the
// store goes out directly. Without memory for the store, every write goes out directly. A
// descriptor that is no ordinary file (a pipe, a terminal) is written when poll finds it ready: a
// reader that stalls makes the write wait, and a termination request cuts that wait short, dropping
// what still waits.
class FdOutputStream final : public OutputStream {
 public:
  explicit FdOutputStream(int fd);
  ~FdOutputStream() override;
  FdOutputStream(const FdOutputStream&) = delete;
  FdOutputStream& operator=(const FdOutputStream&) = delete;

  void write(std::string_view bytes) override;
  void flush() override;

 private:
  static constexpr std::size_t kPiece = std::size_t{64} * 1024;
  // A write that fills the store or is larger than the room left in it.
  [[gnu::noinline]] void writeFilling(std::string_view bytes);
  void writeOut(const char* bytes, std::size_t length);

  int fd_;
  bool regular_;
  std::vector<char> pending_;  // kPiece bytes, or none without memory for them
  std::size_t used_ = 0;
};

}  // namespace duskave
