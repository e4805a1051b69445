// A pseudo-terminal for the host tests: the code under test uses the slave side as its
// terminal, and the test types on, or reads from, the master side.
#pragma once

#include <string>
#include <string_view>

namespace duskave::testing {

class PseudoTerminal {
 public:
  enum class Mode {
    kRaw,          // set as the run sets its keyboard: no echo, no line editing
    kPlainOutput,  // the terminal's own settings, with output bytes passed on as written
  };

  explicit PseudoTerminal(Mode mode);
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  // Types bytes as if from the keyboard.
  void type(std::string_view bytes) const;
  // What was written to the terminal, gathered until nothing more comes for 200 ms.
  std::string read() const;
  // Whether any typed byte is left for the next reader within 100 ms.
  bool somethingLeft() const;
  // Whether the terminal echoes what is typed.
  bool echoes() const;

  int master = -1;
  int slave = -1;
};

}  // namespace duskave::testing
