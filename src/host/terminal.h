// The Linux terminal that shows the text screen. The choices that depend on the environment
// (is standard output a terminal, is there a controlling terminal, its size, the locale, TERM
// and NO_COLOR) are read once and handed to pure functions; the Terminal sends bytes and keeps
// the undo of every terminal mode set on it, so that every way out of the program gives the
// terminal back.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "ports/deadline_timer.h"
#include "ports/display.h"

namespace duskave {

enum class DisplayPlace {
  kStandardOutput,       // standard output is a terminal
  kControllingTerminal,  // standard output goes elsewhere, but the process has a terminal
  kNone,                 // no terminal: the screen is kept in memory only
};

DisplayPlace chooseDisplayPlace(bool standardOutputIsTerminal, bool controllingTerminalOpens);

struct TerminalSize {
  int width;
  int height;
};

// The screen size for a terminal that reports `rows` and `columns`; 80 x 25 when it reports
// none (0), and never fewer than two rows, so that the text window keeps a row.
TerminalSize screenSizeFor(int rows, int columns);

// Whether the character set of the locale that LC_ALL, LC_CTYPE and LANG select, read as the C
// library reads them, is UTF-8. A locale that is named but not installed falls back to the C
// locale (ASCII), as in every other program.
bool localeIsUtf8();

// Whether a terminal of the type TERM names can place the cursor: not a "dumb" one, nor one
// whose type is unset or empty. One that cannot shows no screen: the screen is kept in memory,
// and only the report and the key prompt reach the terminal, as plain text.
bool terminalPlacesCursor(std::string_view term);

// The environment as the program finds it at start.
struct TerminalEnvironment {
  bool standardOutputIsTerminal;
  bool utf8;
  bool placesCursor;  // terminalPlacesCursor(TERM)
  bool colour;        // NO_COLOR is unset or empty
};
TerminalEnvironment readTerminalEnvironment();

class Terminal final : public Display {
 public:
  // The run's terminal, which shows the screen and whose keyboard the run takes: standard
  // output when it is a terminal, otherwise the controlling terminal (/dev/tty) when it opens,
  // otherwise none (null).
  static std::unique_ptr<Terminal> open(bool standardOutputIsTerminal);

  // A terminal on an open descriptor; `ownsDescriptor` closes it at the end. Only one Terminal
  // exists at a time: it is the one the crash restore gives back.
  Terminal(int descriptor, bool ownsDescriptor);
  // Undoes whatever modes are still set, so that the terminal is given back on every way out.
  ~Terminal() override;
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // The size the terminal reports now, as screenSizeFor makes it.
  TerminalSize size() const;

  // The bytes wait in a store made at construction; a write that does not fit goes out at
  // once. Neither allocates. A write that would wait on a terminal that takes nothing is cut
  // short by a termination request; while the terminal is given back for a stop (job control)
  // the bytes are dropped, and the screen is drawn whole again when the run has it back.
  void write(std::string_view bytes) override;
  void flush() override;
  void setMode(std::string_view set, std::string_view undo) override;
  // Also throws away the keys typed during the run, so that none reaches the shell, before
  // the settings are given back. Nothing is sent while the terminal is given back (the run
  // was stopped, or continued in the background).
  void undoModes() override;
  bool takeRedrawRequest() override;
  // The timer that brings the screen up to date: a redraw request (a continue after a stop,
  // a window resize) sets it for at once, so that the whole screen is drawn without waiting
  // for the run's next screen call. Null: none; the end of the Terminal clears it.
  void setRedrawTimer(DeadlineTimer* timer);

  // Keys typed during the run neither show on the screen nor end it: after flushing what waits,
  // the terminal is set to read them one at a time, without echo, line editing, signal keys or
  // flow control. The settings found before are put back by undoModes and by the crash restore.
  void quietenKeyboard();

 private:
  void writeOut(const char* bytes, std::size_t length);

  int descriptor_;
  bool ownsDescriptor_;
  std::string pending_;
};

// Async-signal-safe: sends every recorded undo, the newest first, throws away the keys typed
// during the run and sets the terminal settings back. The program's own bytes still waiting in
// the Terminal are dropped. A write that the terminal does not take within a short time is
// given up, so that this never hangs. Nothing is done while the terminal is given back.
void restoreTerminalNow() noexcept;

// Job control, called from the signal watcher while the screen may be drawing: both hold
// the terminal's lock for their writes, so that no frame is cut by them.
// A stop (SIGTSTP): the terminal is given back as at the end (modes undone, typed keys thrown
// away, the settings found at the start put back); until the run has it back, the bytes of
// the screen are dropped.
void suspendTerminal() noexcept;
// A continue (SIGCONT): in the foreground the run's settings and modes are set again and the
// screen is drawn whole at once (requestRedraw); in the background the terminal is the
// shell's, so the modes are only undone (once) and the settings left as the shell has them.
void resumeTerminal() noexcept;
// A window resize (SIGWINCH), called from the signal watcher: the screen is drawn whole at
// once, at the size it had at the start, so that nothing of what the terminal made of it while
// the window changed stays.
void requestRedraw() noexcept;
// Takes the terminal's lock for the watcher's last resort, waiting at most a short time for
// the screen's write in progress; the lock is kept until the process has ended.
void seizeTerminalForEnd() noexcept;

// On SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP and SIGSYS the terminal is restored,
// then the signal is raised again with its default action, so that the process ends with the
// real status. A process that ends through exit() with modes still set gives them back too.
void installCrashRestore();

}  // namespace duskave
