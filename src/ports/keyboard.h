// The keyboard as the key prompt uses it.
#pragma once

namespace duskave {

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // The short pause before the wait.
  virtual void pause() = 0;
  // Throws away every key typed so far.
  virtual void discardTypeAhead() = 0;
  // Waits for one key and reads it without echo; the rest of a key that sends several bytes
  // is thrown away with it. Returns early when the run is ended from outside.
  virtual void waitForKey() = 0;
};

}  // namespace duskave
