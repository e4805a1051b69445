#include "host/terminal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace duskave {

namespace {

// The terminal's undo, kept where a signal handler can reach it: two buffers, so that a
// handler always finds a complete one while the other is being written.
constexpr std::size_t kUndoCapacity = 512;
struct UndoBuffer {
  char bytes[kUndoCapacity];
  std::size_t length;
};
UndoBuffer gUndo[2];
std::atomic<int> gUndoCurrent{0};
std::atomic<int> gDescriptor{-1};
termios gSavedSettings;
std::atomic<bool> gSettingsSaved{false};

void writeAll(int descriptor, const char* bytes, std::size_t length) noexcept {
  while (length > 0) {
    ssize_t n = ::write(descriptor, bytes, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the terminal is gone: nothing more can be given back
    bytes += n;
    length -= static_cast<std::size_t>(n);
  }
}

void setUndo(std::string_view bytes) {
  int next = 1 - gUndoCurrent.load();
  std::size_t length = std::min(bytes.size(), kUndoCapacity);
  if (length > 0) std::memcpy(gUndo[next].bytes, bytes.data(), length);
  gUndo[next].length = length;
  gUndoCurrent.store(next);
}

std::string_view currentUndo() {
  const UndoBuffer& undo = gUndo[gUndoCurrent.load()];
  return {undo.bytes, undo.length};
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

bool localeIsUtf8(std::string_view lcAll, std::string_view lcCtype, std::string_view lang) {
  std::string_view name = !lcAll.empty() ? lcAll : !lcCtype.empty() ? lcCtype : lang;
  // The code set follows the "." of a name such as en_GB.UTF-8 or C.utf8.
  auto dot = name.find('.');
  if (dot == std::string_view::npos) return false;
  std::string codeSet;
  for (char c : name.substr(dot + 1)) {
    if (c == '@') break;
    if (c != '-' && c != '_')
      codeSet += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return codeSet == "utf8";
}

TerminalEnvironment readTerminalEnvironment() {
  return {::isatty(STDOUT_FILENO) == 1,
          localeIsUtf8(environmentValue("LC_ALL"), environmentValue("LC_CTYPE"),
                       environmentValue("LANG"))};
}

std::unique_ptr<Terminal> Terminal::openDisplay(bool standardOutputIsTerminal) {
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
  setUndo({});
  gSettingsSaved.store(false);
  gDescriptor.store(descriptor);
}

Terminal::~Terminal() {
  undoModes();
  gDescriptor.store(-1);
  if (ownsDescriptor_) ::close(descriptor_);
}

TerminalSize Terminal::size() const {
  winsize window{};
  if (::ioctl(descriptor_, TIOCGWINSZ, &window) != 0) return screenSizeFor(0, 0);
  return screenSizeFor(window.ws_row, window.ws_col);
}

void Terminal::write(std::string_view bytes) { pending_.append(bytes); }

void Terminal::flush() {
  writeAll(descriptor_, pending_.data(), pending_.size());
  pending_.clear();
}

void Terminal::setMode(std::string_view set, std::string_view undo) {
  flush();
  // The newest undo goes first, so that the modes are unwound in the reverse order.
  std::string combined(undo);
  combined += currentUndo();
  setUndo(combined);
  writeAll(descriptor_, set.data(), set.size());
}

void Terminal::undoModes() {
  flush();
  std::string_view undo = currentUndo();
  writeAll(descriptor_, undo.data(), undo.size());
  setUndo({});
  if (gSettingsSaved.load()) {
    ::tcsetattr(descriptor_, TCSANOW, &gSavedSettings);
    gSettingsSaved.store(false);
  }
}

void Terminal::changeSettings(const std::function<void(termios&)>& edit) {
  flush();
  termios settings{};
  if (::tcgetattr(descriptor_, &settings) != 0) return;  // not a terminal: nothing to change
  if (!gSettingsSaved.load()) {
    gSavedSettings = settings;
    gSettingsSaved.store(true);
  }
  edit(settings);
  ::tcsetattr(descriptor_, TCSANOW, &settings);
}

void restoreTerminalSettingsNow() noexcept {
  int descriptor = gDescriptor.load();
  if (descriptor >= 0 && gSettingsSaved.load()) ::tcsetattr(descriptor, TCSANOW, &gSavedSettings);
}

void restoreTerminalNow() noexcept {
  int descriptor = gDescriptor.load();
  if (descriptor < 0) return;
  const UndoBuffer& undo = gUndo[gUndoCurrent.load()];
  writeAll(descriptor, undo.bytes, undo.length);
  restoreTerminalSettingsNow();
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
  for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
    ::sigaction(signal, &action, nullptr);
}

}  // namespace duskave
