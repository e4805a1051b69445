// Standard output as a byte stream. Bytes are gathered and handed to the host in large pieces;
// flush() hands over what waits. A failed write is ignored: nothing the program prints on
// standard output may end the run. Writing allocates nothing.
#pragma once

#include <string_view>

namespace duskave {

class OutputStream {
 public:
  virtual ~OutputStream() = default;
  virtual void write(std::string_view bytes) = 0;
  virtual void flush() = 0;
};

}  // namespace duskave
