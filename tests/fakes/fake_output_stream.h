// Standard output for tests: a stream that keeps what it gets, and one that drops it (for a
// benchmark that makes more than a test should keep).
#pragma once

#include <string>
#include <string_view>

#include "ports/output_stream.h"
#include "support/failing_allocator.h"

namespace duskave::testing {

// Its own store is the test's, not the program's: its allocations are never counted or failed.
class RecordingStream : public OutputStream {
 public:
  void write(std::string_view bytes) override {
    UncountedAllocations mine;
    written += bytes;
  }
  void flush() override {
    UncountedAllocations mine;
    flushed = written;
  }
  std::string written;
  std::string flushed;  // what was written up to the last flush
};

class NullStream : public OutputStream {
 public:
  void write(std::string_view) override {}
  void flush() override {}
};

}  // namespace duskave::testing
