// The console for unit tests of the channels: it keeps the bytes the screen devices write.
#pragma once

#include <string>
#include <string_view>

#include "ports/console_output.h"

namespace duskave::testing {

class RecordingConsole : public ConsoleOutput {
 public:
  void writeConsole(std::string_view bytes) override {
    written += bytes;
    ++writes;
  }

  std::string written;
  int writes = 0;
};

}  // namespace duskave::testing
