// A keyboard for whole runs in tests: no pause, and a key at once.
#pragma once

#include "ports/keyboard.h"

namespace duskave::testing {

class NoKeys : public Keyboard {
 public:
  void pause() override {}
  void discardTypeAhead() override {}
  void waitForKey() override {}
};

}  // namespace duskave::testing
