#include "host/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "base/termination.h"
#include "host/interruptible_wait.h"

namespace duskave {

namespace {

// The terminal's undo, kept where a signal handler can reach it: two buffers, so that a
// handler always finds a complete one while the other is being written. The modes set, in the
// order they were set, are kept the same way, for a run continued after a stop.
constexpr std::size_t kUndoCapacity = 512;
struct UndoBuffer {
  char bytes[kUndoCapacity];
  std::size_t length;
};
struct ModeRecord {
  UndoBuffer buffers[2];
  std::atomic<int> current{0};

  std::string_view bytes() const {
    const UndoBuffer& now = buffers[current.load()];
    return {now.bytes, now.length};
  }
  // The new contents: `first`, then `second`, as far as they fit. Allocates nothing.
  void set(std::string_view first, std::string_view second) {
    const int next = 1 - current.load();
    UndoBuffer& into = buffers[next];
    const std::size_t a = std::min(first.size(), kUndoCapacity);
    const std::size_t b = std::min(second.size(), kUndoCapacity - a);
    if (a > 0) std::memmove(into.bytes, first.data(), a);
    if (b > 0) std::memmove(into.bytes + a, second.data(), b);
    into.length = a + b;
    current.store(next);
  }
};
ModeRecord gUndo;
ModeRecord gSet;
std::atomic<int> gDescriptor{-1};
termios gSavedSettings;
std::atomic<bool> gSettingsSaved{false};
termios gRunSettings;
std::atomic<bool> gRunSettingsKnown{false};
std::atomic<bool> gFlushStandardInput{false};
// Given back for a stop, or continued in the background: the screen's bytes are dropped.
std::atomic<bool> gSuspended{false};
std::atomic<bool> gRedrawRequested{false};
std::atomic<DeadlineTimer*> gRedrawTimer{nullptr};
// Held around the screen's terminal writes (from the main thread or the flush timer's thread)
// and by the watcher around its own.
std::mutex gLock;

// How long a write of the restore waits for a terminal that takes nothing.
constexpr int kRestoreWriteMilliseconds = 100;
// How long the watcher waits for the screen's write in progress, and how often it tries.
constexpr auto kLockWait = std::chrono::milliseconds(100);
constexpr auto kLockTry = std::chrono::milliseconds(1);

// The terminal's lock for the watcher: taken as soon as the screen's write in progress lets
// it go, but not waited for longer than kLockWait. Tried again and again rather than waited
// for with a timeout, which the thread sanitizer cannot follow (pthread_mutex_clocklock).
std::unique_lock<std::mutex> lockForTheWatcher() {
  std::unique_lock lock(gLock, std::try_to_lock);
  const auto deadline = std::chrono::steady_clock::now() + kLockWait;
  while (!lock.owns_lock() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(kLockTry);
    (void)lock.try_lock();
  }
  return lock;
}
// The store of the bytes waiting for the terminal.
constexpr std::size_t kPendingCapacity = std::size_t{64} * 1024;
// The waits of writeAll besides a number of milliseconds.
constexpr int kUntilInterrupted = -1;  // until the terminal takes bytes or a request comes
constexpr int kUntilTaken = -2;        // until the terminal takes bytes

// How long a write of the end of a run ended from outside waits: that end is not cut short by
// the request (it carries it out), but a terminal that takes nothing for this long is given
// up, so that the end comes within its time.
constexpr int kEndWriteMilliseconds = 300;

// The wait of a write of the screen: without a request, as long as the terminal takes bytes;
// with one, cut short during the run and bounded during the end.
int mainWriteTimeout() {
  return pendingTermination() != 0 && runEnding() ? kEndWriteMilliseconds : kUntilInterrupted;
}
// The undo is never cut short: without a request it waits as long as the terminal takes
// bytes, with one it is bounded.
int undoWriteTimeout() { return pendingTermination() != 0 ? kEndWriteMilliseconds : kUntilTaken; }

// Writes everything; a write that would wait waits in poll, for `timeout` milliseconds at most,
// or as kUntilInterrupted and kUntilTaken say. Async-signal-safe.
void writeAll(int descriptor, const char* bytes, std::size_t length, int timeout) noexcept {
  while (length > 0) {
    if (timeout != kUntilInterrupted) {
      pollfd one{descriptor, POLLOUT, 0};
      int ready;
      do {
        ready = ::poll(&one, 1, timeout == kUntilTaken ? -1 : timeout);
      } while (ready < 0 && errno == EINTR);
      if (ready == 0) return;  // the terminal takes nothing: given up
    } else if (waitUntilReady(descriptor, POLLOUT) == WaitResult::kInterrupted) {
      return;  // ended from outside: the rest of the frame is dropped
    }
    ssize_t n = ::write(descriptor, bytes, std::min(length, kWaitingWritePiece));
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return;  // the terminal is gone: nothing more can be given back
    bytes += n;
    length -= static_cast<std::size_t>(n);
  }
}

// Throws away what was typed and not read yet. Async-signal-safe.
void discardTypedKeys(int descriptor) noexcept {
  ::tcflush(descriptor, TCIFLUSH);
  if (gFlushStandardInput.load() && descriptor != STDIN_FILENO) ::tcflush(STDIN_FILENO, TCIFLUSH);
}

// Whether the process is in the terminal's foreground (or the terminal keeps no foreground
// for it, as one that is not its controlling terminal). Async-signal-safe.
bool inForeground(int descriptor) noexcept {
  const pid_t group = ::tcgetpgrp(descriptor);
  return group < 0 || group == ::getpgrp();
}

// In the background the terminal is the shell's: the settings found at the start are put back
// only while the terminal still has the run's own, so that settings the shell has made since
// (its line editor's) stay. Async-signal-safe.
void restoreSettingsIfStillTheRuns(int descriptor) noexcept {
  if (!gSettingsSaved.load() || !gRunSettingsKnown.load()) return;
  termios now{};
  if (::tcgetattr(descriptor, &now) != 0) return;
  const bool runs = now.c_iflag == gRunSettings.c_iflag && now.c_oflag == gRunSettings.c_oflag &&
                    now.c_lflag == gRunSettings.c_lflag &&
                    now.c_cc[VMIN] == gRunSettings.c_cc[VMIN] &&
                    now.c_cc[VTIME] == gRunSettings.c_cc[VTIME];
  if (runs) ::tcsetattr(descriptor, TCSANOW, &gSavedSettings);
}

// Gives the terminal back: the undo, the typed keys thrown away, the settings found at the
// start. Async-signal-safe.
void giveBack(int descriptor, bool settingsToo) noexcept {
  const std::string_view undo = gUndo.bytes();
  writeAll(descriptor, undo.data(), undo.size(), kRestoreWriteMilliseconds);
  if (!settingsToo) return;
  discardTypedKeys(descriptor);
  if (gSettingsSaved.load()) ::tcsetattr(descriptor, TCSANOW, &gSavedSettings);
}

std::string_view environmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string_view{} : std::string_view{value};
}

void onCrashSignal(int signal) {
  restoreTerminalNow();
  // The handler was reset to the default action on entry and the signal is not held back,
  // so this ends the process with the signal's own status.
  std::raise(signal);
}

}  // namespace

DisplayPlace chooseDisplayPlace(bool standardOutputIsTerminal, bool controllingTerminalOpens) {
  if (standardOutputIsTerminal) return DisplayPlace::kStandardOutput;
  if (controllingTerminalOpens) return DisplayPlace::kControllingTerminal;
  return DisplayPlace::kNone;
}

TerminalSize screenSizeFor(int rows, int columns) {
  if (rows <= 0 || columns <= 0) return {80, 25};
  return {columns, std::max(rows, 2)};
}

bool localeIsUtf8() {
  // Only the character set is taken from the environment's locale, read in a locale object of
  // its own: the program's locale stays the C locale, for every thread, so that no byte of a
  // listing or a name is classified or changed by the operator's locale. A locale that is named
  // but not installed cannot be made, and counts as the C locale, whose character set is ASCII.
  locale_t environment = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  if (environment == static_cast<locale_t>(nullptr)) return false;
  const bool utf8 = std::string_view(nl_langinfo_l(CODESET, environment)) == "UTF-8";
  freelocale(environment);
  return utf8;
}

bool terminalPlacesCursor(std::string_view term) { return !term.empty() && term != "dumb"; }

TerminalEnvironment readTerminalEnvironment() {
  return {::isatty(STDOUT_FILENO) == 1, localeIsUtf8(),
          terminalPlacesCursor(environmentValue("TERM")), environmentValue("NO_COLOR").empty()};
}

std::unique_ptr<Terminal> Terminal::open(bool standardOutputIsTerminal) {
  int tty = -1;
  if (!standardOutputIsTerminal) tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  switch (chooseDisplayPlace(standardOutputIsTerminal, tty >= 0)) {
    case DisplayPlace::kStandardOutput:
      return std::make_unique<Terminal>(STDOUT_FILENO, false);
    case DisplayPlace::kControllingTerminal:
      return std::make_unique<Terminal>(tty, true);
    case DisplayPlace::kNone:
      break;
  }
  return nullptr;
}

Terminal::Terminal(int descriptor, bool ownsDescriptor)
    : descriptor_(descriptor), ownsDescriptor_(ownsDescriptor) {
  pending_.reserve(kPendingCapacity);
  gUndo.set({}, {});
  gSet.set({}, {});
  gSettingsSaved.store(false);
  gRunSettingsKnown.store(false);
  gSuspended.store(false);
  gRedrawRequested.store(false);
  gFlushStandardInput.store(::isatty(STDIN_FILENO) == 1);
  gDescriptor.store(descriptor);
}

Terminal::~Terminal() {
  undoModes();
  gRedrawTimer.store(nullptr);
  gDescriptor.store(-1);
  if (ownsDescriptor_) ::close(descriptor_);
}

TerminalSize Terminal::size() const {
  winsize window{};
  if (::ioctl(descriptor_, TIOCGWINSZ, &window) != 0) return screenSizeFor(0, 0);
  return screenSizeFor(window.ws_row, window.ws_col);
}

void Terminal::write(std::string_view bytes) {
  if (bytes.size() <= pending_.capacity() - pending_.size()) {
    pending_.append(bytes);
    return;
  }
  flush();
  if (bytes.size() <= pending_.capacity()) {
    pending_.append(bytes);
    return;
  }
  writeOut(bytes.data(), bytes.size());
}

void Terminal::writeOut(const char* bytes, std::size_t length) {
  std::lock_guard lock(gLock);
  if (gSuspended.load()) {
    gRedrawRequested.store(true);
    return;
  }
  writeAll(descriptor_, bytes, length, mainWriteTimeout());
}

void Terminal::flush() {
  if (pending_.empty()) return;
  writeOut(pending_.data(), pending_.size());
  pending_.clear();
}

void Terminal::setMode(std::string_view set, std::string_view undo) {
  flush();
  std::lock_guard lock(gLock);
  // The newest undo goes first, so that the modes are unwound in the reverse order.
  gUndo.set(undo, gUndo.bytes());
  gSet.set(gSet.bytes(), set);
  if (!gSuspended.load()) writeAll(descriptor_, set.data(), set.size(), mainWriteTimeout());
}

void Terminal::undoModes() {
  flush();
  std::lock_guard lock(gLock);
  if (gSuspended.load()) {
    // Continued in the background: the modes were undone then; the typed keys are the
    // shell's.
    restoreSettingsIfStillTheRuns(descriptor_);
  } else {
    const std::string_view undo = gUndo.bytes();
    writeAll(descriptor_, undo.data(), undo.size(), undoWriteTimeout());
    if (gSettingsSaved.load()) {
      // The keys typed during the run are thrown away before the shell gets the terminal.
      discardTypedKeys(descriptor_);
      ::tcsetattr(descriptor_, TCSANOW, &gSavedSettings);
    }
  }
  gUndo.set({}, {});
  gSet.set({}, {});
  gSettingsSaved.store(false);
  gRunSettingsKnown.store(false);
  gSuspended.store(false);
}

bool Terminal::takeRedrawRequest() { return gRedrawRequested.exchange(false); }

// The Terminal's own, though the signal handlers' global holds it: the Terminal's end clears it.
// NOLINTNEXTLINE(readability-convert-member-functions-to-static)
void Terminal::setRedrawTimer(DeadlineTimer* timer) { gRedrawTimer.store(timer); }

void requestRedraw() noexcept {
  gRedrawRequested.store(true);
  if (DeadlineTimer* timer = gRedrawTimer.load()) timer->runAt(DeadlineTimer::Clock::now());
}

void Terminal::quietenKeyboard() {
  flush();
  std::lock_guard lock(gLock);
  termios settings{};
  if (::tcgetattr(descriptor_, &settings) != 0) return;  // not a terminal: nothing to change
  if (!gSettingsSaved.load()) {
    gSavedSettings = settings;
    gSettingsSaved.store(true);
  }
  settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
  settings.c_iflag &= ~static_cast<tcflag_t>(IXON);
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  gRunSettings = settings;
  gRunSettingsKnown.store(true);
  if (!gSuspended.load()) ::tcsetattr(descriptor_, TCSANOW, &settings);
}

void restoreTerminalNow() noexcept {
  int descriptor = gDescriptor.load();
  if (descriptor < 0) return;
  if (gSuspended.load()) {
    restoreSettingsIfStillTheRuns(descriptor);
    return;
  }
  giveBack(descriptor, true);
}

void suspendTerminal() noexcept {
  std::unique_lock lock = lockForTheWatcher();
  const int descriptor = gDescriptor.load();
  if (descriptor < 0 || gSuspended.load()) return;
  giveBack(descriptor, true);
  gSuspended.store(true);
}

void resumeTerminal() noexcept {
  std::unique_lock lock = lockForTheWatcher();
  const int descriptor = gDescriptor.load();
  if (descriptor < 0) return;
  if (!inForeground(descriptor)) {
    // The shell has the terminal: the modes are undone once, and its settings are its own
    // unless they are still the run's.
    if (!gSuspended.load()) giveBack(descriptor, false);
    restoreSettingsIfStillTheRuns(descriptor);
    gSuspended.store(true);
    return;
  }
  if (gRunSettingsKnown.load()) ::tcsetattr(descriptor, TCSANOW, &gRunSettings);
  const std::string_view set = gSet.bytes();
  writeAll(descriptor, set.data(), set.size(), kRestoreWriteMilliseconds);
  gSuspended.store(false);
  requestRedraw();
}

void seizeTerminalForEnd() noexcept {
  // Never released: the process ends while it is held, so no frame follows the restore.
  (void)lockForTheWatcher().release();
}

void installCrashRestore() {
  // A stack of its own lets the restore run even when the fault was a stack overflow.
  static char alternateStack[64 * 1024];
  stack_t stack{};
  stack.ss_sp = alternateStack;
  stack.ss_size = sizeof alternateStack;
  ::sigaltstack(&stack, nullptr);

  struct sigaction action {};
  action.sa_handler = onCrashSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND | SA_NODEFER | SA_ONSTACK;
  static bool exitRestoreInstalled = false;
  if (!exitRestoreInstalled) {
    exitRestoreInstalled = true;
    std::atexit([] { restoreTerminalNow(); });
  }
  for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS})
    ::sigaction(signal, &action, nullptr);
}

}  // namespace duskave
