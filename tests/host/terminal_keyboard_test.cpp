#include "host/terminal_keyboard.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string_view>
#include <thread>

#include "support/pseudo_terminal.h"

namespace duskave {
namespace {

using namespace std::chrono_literals;

// Set as the run sets its keyboard: the keyboard reads the slave side, and the test types on
// the master side.
struct TypingTerminal : testing::PseudoTerminal {
  TypingTerminal() : PseudoTerminal(Mode::kRaw) {}
};

TEST(TerminalKeyboard, TheWaitTakesOneFreshKeyWholeEvenWhenItsBytesArriveApart) {
  struct Case {
    const char* name;
    std::string_view first, rest;  // the key's bytes: the first ones, then a moment later
  };
  for (Case c :
       {Case{"a letter", "x", ""}, Case{"an arrow key", "\x1b", "[A"},
        Case{"a function key", "\x1b[1", "5~"}, Case{"a UTF-8 character", "\xc3", "\xa9"}}) {
    SCOPED_TRACE(c.name);
    TypingTerminal terminal;
    TerminalKeyboard keyboard(terminal.slave, -1);
    terminal.type("typed ahead");
    std::this_thread::sleep_for(20ms);
    keyboard.discardTypeAhead();

    std::atomic<bool> typed{false};
    std::thread typist([&] {
      std::this_thread::sleep_for(150ms);
      typed = true;
      terminal.type(c.first);
      // Well inside the time in which the rest of a key is still taken as part of it.
      std::this_thread::sleep_for(3ms);
      if (!c.rest.empty()) terminal.type(c.rest);
    });
    keyboard.waitForKey();
    EXPECT_TRUE(typed) << "the wait ended on a key typed ahead";
    typist.join();
    EXPECT_FALSE(terminal.somethingLeft()) << "part of the key was left over";
  }
}

TEST(TerminalKeyboard, TheWaitEndsWithoutAKeyWhenTheRunIsEndedFromOutside) {
  TypingTerminal terminal;
  int wake[2];
  ASSERT_EQ(::pipe(wake), 0);
  TerminalKeyboard keyboard(terminal.slave, wake[0]);
  std::thread watcher([&] {
    std::this_thread::sleep_for(100ms);
    char byte = 1;
    EXPECT_EQ(::write(wake[1], &byte, 1), 1);
  });
  keyboard.waitForKey();
  watcher.join();
  ::close(wake[0]);
  ::close(wake[1]);
}

}  // namespace
}  // namespace duskave
