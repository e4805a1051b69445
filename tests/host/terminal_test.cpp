/*
 * Checks how the display is chosen, how the terminal is sized, how its locale and type are judged,
 * and that modes set on a terminal are given back however the run ends. The choices are plain
 * functions driven by tables of cases. The rest runs a Terminal on the slave side of a pseudo
 * terminal and compares the exact text arriving on the master side, together with the state of
 * echo. Suspending, resuming, asking for a redraw and restoring after a crash are free functions
 * that are handed no terminal, so they work on state shared within the process. Cases that must
 * lose the session, crash or exit run in a forked child.
 */
#include "host/terminal.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <cstdlib>
#include <string>

#include "fakes/fake_deadline_timer.h"
#include "support/pseudo_terminal.h"

namespace duskave {
namespace {

// The first flag wins whenever it is true; the second counts only when the first is false.
TEST(TerminalChoices, TheDisplayIsStandardOutputThenTheControllingTerminalThenNone) {
  EXPECT_EQ(chooseDisplayPlace(true, true), DisplayPlace::kStandardOutput);
  EXPECT_EQ(chooseDisplayPlace(true, false), DisplayPlace::kStandardOutput);
  EXPECT_EQ(chooseDisplayPlace(false, true), DisplayPlace::kControllingTerminal);
  EXPECT_EQ(chooseDisplayPlace(false, false), DisplayPlace::kNone);
}

// The arguments are rows, then columns, while the result is width, then height: 50 and 132 give a
// width of 132 and a height of 50.
TEST(TerminalChoices, TheScreenTakesTheTerminalsSizeOr80By25WhenItHasNone) {
  struct Case {
    int rows, columns, width, height;
  };
  // A single zero discards both numbers, so 0 rows by 120 columns gives 80 by 25 and not 120 by
  // 25. One row is raised to two, with the width kept.
  for (Case c : {Case{25, 80, 80, 25}, Case{50, 132, 132, 50}, Case{0, 0, 80, 25},
                 Case{0, 120, 80, 25}, Case{40, 0, 80, 25}, Case{1, 80, 80, 2}}) {
    TerminalSize size = screenSizeFor(c.rows, c.columns);
    EXPECT_EQ(size.width, c.width) << c.rows << "x" << c.columns;
    EXPECT_EQ(size.height, c.height) << c.rows << "x" << c.columns;
  }
}

// The locale is read from the process's environment, as the C library reads it: the first of
// LC_ALL, LC_CTYPE and LANG that is set and not empty names it, and one that is not installed
// leaves the C locale. Only C, POSIX and C.UTF-8 are sure to be installed.
TEST(TerminalChoices, TheLocaleUsesUtf8WhenTheLocaleTheCLibrarySetsIsUtf8) {
  struct Case {
    const char *all, *ctype, *lang;
    bool utf8;
  };
  // A null pointer leaves the variable unset, while "" sets it to an empty value; both must fall
  // through to the next variable.
  const Case cases[] = {
      {nullptr, nullptr, "C.UTF-8", true},
      {nullptr, nullptr, "C.utf8", true},
      {"", "", "C.UTF-8", true},
      {nullptr, nullptr, nullptr, false},
      {nullptr, nullptr, "C", false},
      {nullptr, nullptr, "POSIX", false},
      {"C", nullptr, "C.UTF-8", false},
      {nullptr, "C.UTF-8", "C", true},
      {"C.UTF-8", "C", "C", true},
      // Named but not installed: the C locale, whatever the name says of its character set.
      {nullptr, nullptr, "zz_ZZ.UTF-8", false},
      {nullptr, "zz_ZZ.UTF-8@euro", "C.UTF-8", false},
      {"zz_ZZ.UTF-8", nullptr, "C.UTF-8", false},
  };
  const char* const names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  // The values are copied, because the pointer getenv returns may not survive the setenv calls
  // below. wasSet keeps an unset variable apart from an empty one.
  std::string saved[3];
  bool wasSet[3];
  for (int i = 0; i < 3; ++i) {
    const char* value = std::getenv(names[i]);
    wasSet[i] = value != nullptr;
    saved[i] = value != nullptr ? value : "";
  }
  for (const Case& c : cases) {
    const char* const values[] = {c.all, c.ctype, c.lang};
    for (int i = 0; i < 3; ++i) {
      if (values[i] == nullptr) {
        ::unsetenv(names[i]);
      } else {
        ::setenv(names[i], values[i], 1);
      }
    }
    // These checks do not end the test when they fail, so the loop that puts the environment back
    // is still reached.
    EXPECT_EQ(localeIsUtf8(), c.utf8)
        << (c.all ? c.all : "(unset)") << " | " << (c.ctype ? c.ctype : "(unset)") << " | "
        << (c.lang ? c.lang : "(unset)");
    // The program's own locale stays the C locale, for its handling of bytes.
    EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C");
  }
  for (int i = 0; i < 3; ++i) {
    if (wasSet[i]) {
      ::setenv(names[i], saved[i].c_str(), 1);
    } else {
      ::unsetenv(names[i]);
    }
  }
}

TEST(TerminalChoices, OnlyATerminalTypeThatIsSetAndNotDumbPlacesTheCursor) {
  struct Case {
    const char* term;
    bool placesCursor;
  };
  for (Case c : {Case{"xterm-256color", true}, Case{"screen", true}, Case{"vt100", true},
                 Case{"linux", true}, Case{"dumb", false}, Case{"", false}}) {
    EXPECT_EQ(terminalPlacesCursor(c.term), c.placesCursor) << c.term;
  }
}

using testing::PseudoTerminal;

TEST(Terminal, ModesAreSetInOrderAndUndoneNewestFirstWithTheSettingsGivenBack) {
  PseudoTerminal pty(PseudoTerminal::Mode::kPlainOutput);
  ASSERT_TRUE(pty.echoes());
  {
    // The pseudo terminal is declared outside this block, so its slave side is still open when the
    // Terminal's destructor runs.
    Terminal terminal(pty.slave, false);
    terminal.write("<drawn>");
    terminal.setMode("[hide]", "[show]");  // what waits is flushed first
    terminal.quietenKeyboard();
    EXPECT_FALSE(pty.echoes());
    terminal.setMode("[nowrap]", "[wrap]");
    terminal.write("<more>");
    terminal.undoModes();
    // The waiting "<more>" goes out before the undo texts, so it is still drawn under the modes it
    // was written for. [nowrap] was set last, so its [wrap] comes first.
    EXPECT_EQ(pty.read(), "<drawn>[hide][nowrap]<more>[wrap][show]");
    EXPECT_TRUE(pty.echoes());
  }
  EXPECT_EQ(pty.read(), "");  // nothing left to undo at the end
}

TEST(Terminal, TheQuietKeyboardReadsKeyByKeyWithoutEchoSignalKeysOrFlowControlUntilTheEnd) {
  PseudoTerminal pty(PseudoTerminal::Mode::kPlainOutput);
  Terminal terminal(pty.slave, false);
  terminal.quietenKeyboard();
  termios settings{};
  ASSERT_EQ(::tcgetattr(pty.slave, &settings), 0);
  EXPECT_EQ(settings.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
  EXPECT_EQ(settings.c_iflag & IXON, 0u);
  // With VMIN 1 and VTIME 0 a read blocks until one byte is there and has no time limit.
  EXPECT_EQ(settings.c_cc[VMIN], 1);
  EXPECT_EQ(settings.c_cc[VTIME], 0);
  terminal.undoModes();
  ASSERT_EQ(::tcgetattr(pty.slave, &settings), 0);
  EXPECT_EQ(settings.c_lflag & (ECHO | ICANON | ISIG), tcflag_t{ECHO | ICANON | ISIG});
}

TEST(Terminal, TheEndOfTheTerminalUndoesWhatIsStillSet) {
  PseudoTerminal pty(PseudoTerminal::Mode::kPlainOutput);
  {
    Terminal terminal(pty.slave, false);
    terminal.setMode("[hide]", "[show]");
    terminal.quietenKeyboard();
  }
  EXPECT_EQ(pty.read(), "[hide][show]");
  EXPECT_TRUE(pty.echoes());
}

TEST(Terminal, TheEndThrowsAwayTheKeysTypedDuringTheRunSoThatNoneReachesTheShell) {
  PseudoTerminal pty(PseudoTerminal::Mode::kPlainOutput);
  Terminal terminal(pty.slave, false);
  terminal.quietenKeyboard();
  // The carriage return makes this a whole command, which a shell reading the terminal next would
  // run.
  pty.type("echo LEAKED\r");
  terminal.undoModes();
  EXPECT_FALSE(pty.somethingLeft());
  EXPECT_TRUE(pty.echoes());
}

TEST(Terminal, AStopGivesTheTerminalBackAndAContinueSetsTheRunsModesAgainForAWholeFrame) {
  PseudoTerminal pty(PseudoTerminal::Mode::kPlainOutput);
  Terminal terminal(pty.slave, false);
  terminal.setMode("[hide]", "[show]");
  terminal.quietenKeyboard();
  terminal.setMode("[nowrap]", "[wrap]");
  // Reading here also empties the master side, so the next read shows only what the stop sends.
  EXPECT_EQ(pty.read(), "[hide][nowrap]");
  EXPECT_FALSE(terminal.takeRedrawRequest());
  pty.type("typed during the run");

  suspendTerminal();
  EXPECT_EQ(pty.read(), "[wrap][show]");
  EXPECT_TRUE(pty.echoes());
  EXPECT_FALSE(pty.somethingLeft());
  // While stopped nothing of the screen reaches the terminal.
  terminal.write("<frame>");
  // Even an explicit flush sends nothing. The frame is dropped and not kept for later: the read
  // after the resume shows the modes alone.
  terminal.flush();
  EXPECT_EQ(pty.read(), "");

  // The test's terminal is no controlling terminal, so it counts as the foreground. The
  // whole screen is to be drawn at once, through the redraw timer.
  testing::ManualTimer timer;
  terminal.setRedrawTimer(&timer);
  resumeTerminal();
  EXPECT_EQ(pty.read(), "[hide][nowrap]");
  EXPECT_FALSE(pty.echoes());
  EXPECT_TRUE(terminal.takeRedrawRequest());
  EXPECT_FALSE(terminal.takeRedrawRequest());  // taken
  EXPECT_EQ(timer.sets, 1);
  // A window resize asks the same.
  requestRedraw();
  // The request is taken once and then cleared, so this true can only come from the new request.
  EXPECT_TRUE(terminal.takeRedrawRequest());
  EXPECT_EQ(timer.sets, 2);
  // The timer is declared after the terminal and so destroyed before it; the terminal must not
  // keep a pointer to it.
  terminal.setRedrawTimer(nullptr);
  terminal.write("<frame>");
  terminal.undoModes();
  EXPECT_EQ(pty.read(), "<frame>[wrap][show]");
  EXPECT_TRUE(pty.echoes());
}

TEST(Terminal, SizeIsWhatTheTerminalReports) {
  PseudoTerminal pty(PseudoTerminal::Mode::kPlainOutput);
  winsize window{};
  window.ws_row = 30;
  window.ws_col = 100;
  ::ioctl(pty.master, TIOCSWINSZ, &window);
  Terminal terminal(pty.slave, false);
  EXPECT_EQ(terminal.size().width, 100);
  EXPECT_EQ(terminal.size().height, 30);
}

TEST(Terminal, WithoutAControllingTerminalAndStandardOutputElsewhereThereIsNoDisplay) {
  // A child gives up its session so that the test process keeps its own. It leaves by _exit, which
  // skips the exit handlers and buffered output inherited from the test runner.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::setsid();  // a new session has no controlling terminal
    ::_exit(Terminal::open(false) == nullptr ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Terminal, ACrashSignalRestoresTheTerminalAndEndsWithThatSignal) {
  for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    // Each signal gets a fresh pseudo terminal, so the text of one child cannot mix with that of
    // the next.
    PseudoTerminal pty(PseudoTerminal::Mode::kPlainOutput);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // A core size of zero keeps the deliberate crashes from leaving core files behind.
      rlimit noCore{0, 0};
      ::setrlimit(RLIMIT_CORE, &noCore);
      Terminal terminal(pty.slave, false);
      installCrashRestore();
      terminal.setMode("[hide]", "[show]");
      terminal.setMode("[nowrap]", "[wrap]");
      terminal.quietenKeyboard();
      // Written after the last setMode, which would have flushed it. The expected text lacks it: a
      // crash sends the undo texts but not the waiting output.
      terminal.write("<never flushed>");
      std::raise(signal);
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // Had the signal been swallowed, the child would have reached _exit(0) and this would fail.
    ASSERT_TRUE(WIFSIGNALED(status)) << "signal " << signal;
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_EQ(pty.read(), "[hide][nowrap][wrap][show]") << "signal " << signal;
    EXPECT_TRUE(pty.echoes()) << "signal " << signal;
  }
}

TEST(Terminal, AnExitWithModesStillSetGivesThemBack) {
  PseudoTerminal pty(PseudoTerminal::Mode::kPlainOutput);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto* terminal = new Terminal(pty.slave, false);  // never destroyed: exit() comes first
    installCrashRestore();
    terminal->setMode("[hide]", "[show]");
    terminal->quietenKeyboard();
    // std::exit runs the registered exit handlers but destroys no automatic or heap objects, so
    // the modes have to come back without the Terminal's destructor.
    std::exit(3);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_EQ(pty.read(), "[hide][show]");
  EXPECT_TRUE(pty.echoes());
}

}  // namespace
}  // namespace duskave
