// The console as the named devices SCRN: and CONS: write it: bytes that standard output sends
// to the terminal. They take the text screen's cells at its cursor, as the error report does,
// so that what the terminal shows is what the screen holds; with standard output redirected
// they follow on it what the screen printed before them.
#pragma once

#include <string_view>

namespace duskave {

class ConsoleOutput {
 public:
  virtual ~ConsoleOutput() = default;
  // Never fails, and allocates nothing.
  virtual void writeConsole(std::string_view bytes) = 0;
};

}  // namespace duskave
