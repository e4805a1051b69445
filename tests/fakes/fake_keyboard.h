// A keyboard for whole runs in tests: no pause, and a key at once; a test that looks at the
// screen while the key prompt waits does so in `whileWaiting`, which runs before the key comes.
#pragma once

#include <functional>

#include "ports/keyboard.h"

namespace duskave::testing {

class NoKeys : public Keyboard {
 public:
  void pause() override {}
  void discardTypeAhead() override {}
  void waitForKey() override {
    if (whileWaiting) whileWaiting();
  }

  std::function<void()> whileWaiting;
};

}  // namespace duskave::testing
