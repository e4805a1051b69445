// Standard output as a byte stream. Bytes are gathered and handed to the host in large pieces;
// flush() hands over what waits. A failed write is ignored: nothing the program prints on
// standard output may end the run.
#pragma once

#include <string>
#include <string_view>

namespace duskave {

class OutputStream {
 public:
  virtual ~OutputStream() = default;
  virtual void write(std::string_view bytes) = 0;
  virtual void flush() = 0;
};

// An OutputStream over a file descriptor.
class FdOutputStream : public OutputStream {
 public:
  explicit FdOutputStream(int fd) : fd_(fd) {}
  ~FdOutputStream() override;
  FdOutputStream(const FdOutputStream&) = delete;
  FdOutputStream& operator=(const FdOutputStream&) = delete;

  void write(std::string_view bytes) override;
  void flush() override;

 private:
  static constexpr std::size_t kPiece = 64 * 1024;
  int fd_;
  std::string pending_;
};

}  // namespace duskave
