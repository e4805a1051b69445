// The keyboard of the terminal on standard input.
#pragma once

#include "ports/keyboard.h"

namespace duskave {

// Whether the descriptor is a terminal.
bool isTerminal(int descriptor);

class TerminalKeyboard : public Keyboard {
 public:
  // `wakeDescriptor` becomes readable when the run is ended from outside (-1: none). The
  // terminal is expected in non-canonical mode without echo, as the run sets it.
  TerminalKeyboard(int descriptor, int wakeDescriptor)
      : descriptor_(descriptor), wakeDescriptor_(wakeDescriptor) {}

  void pause() override;
  void discardTypeAhead() override;
  void waitForKey() override;

 private:
  int descriptor_;
  int wakeDescriptor_;
};

}  // namespace duskave
