#include "host/terminal_keyboard.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace duskave {

namespace {

// The bytes of one key (an escape sequence, a UTF-8 character) arrive together; what follows
// the first byte within this time belongs to the same key.
constexpr int kKeyTailMilliseconds = 30;

bool readable(int descriptor, int milliseconds) {
  pollfd one{descriptor, POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&one, 1, milliseconds);
  } while (ready < 0 && errno == EINTR);
  return ready > 0;
}

}  // namespace

bool isTerminal(int descriptor) { return ::isatty(descriptor) == 1; }

void TerminalKeyboard::pause() { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }

void TerminalKeyboard::discardTypeAhead() { ::tcflush(descriptor_, TCIFLUSH); }

void TerminalKeyboard::waitForKey() {
  pollfd watch[2] = {{descriptor_, POLLIN, 0}, {wakeDescriptor_, POLLIN, 0}};
  for (;;) {
    int ready = ::poll(watch, wakeDescriptor_ >= 0 ? 2 : 1, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || (watch[1].revents & POLLIN)) return;
    if (watch[0].revents & (POLLIN | POLLHUP | POLLERR)) break;
  }
  char bytes[64];
  if (::read(descriptor_, bytes, sizeof bytes) <= 0) return;  // end of input ends the wait too
  while (readable(descriptor_, kKeyTailMilliseconds)) {
    if (::read(descriptor_, bytes, sizeof bytes) <= 0) break;
  }
}

}  // namespace duskave
