// The screens of whole runs in this process, compared with the golden screens of
// tests/e2e/golden/ that a real terminal showed for the same runs (e2e/screen_test.cpp and
// e2e/run_end_test.cpp): the banner, the progress line while the listing is read an entry at a
// time, the report and the key prompt, and the screen given back at the end, where the shell
// then prints its prompt.
#include "app/run_sequence.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/golden_screen.h"
#include "support/in_process_run.h"
#include "support/paced_files.h"
#include "support/program_run.h"
#include "support/tmux_screen.h"

namespace duskave::testing {
namespace {

TEST(RunScreen, EveryGoldenScreenOfARunIsWhatTheRunShowsInThisProcess) {
  struct Case {
    const char* what;
    RunFlags flags;  // standard output, standard input redirected
    // The listing's entries, read one at a time, and the golden screen before each read and
    // before the read that finds the end; none: no DUSKAVE.CFG.
    std::vector<std::string> entries;
    std::vector<std::string> beforeReads;
    std::string whileKeyWaits;  // the golden screen while the key prompt waits, if any
    std::string atEnd;          // the golden screen once the shell has printed its prompt
    int status;
  };
  const std::vector<Case> cases = {
      {"a good run of two entries, a shorter path after a longer one",
       {false, false},
       {"LONGNAME.ZIP  Entry\r\n more text\r\n", "A.ZIP  Entry\r\n more text\r\n"},
       {"banner", "progress_first", "progress_shorter"},
       "",
       "good_run_end",
       0},
      {"no DUSKAVE.CFG at the terminal",
       {false, false},
       {},
       {},
       "missing_config_prompt",
       "missing_config_end",
       255},
      {"no DUSKAVE.CFG, standard output redirected",
       {true, false},
       {},
       {},
       "",
       "redirected_output_end",
       255},
      {"no DUSKAVE.CFG, standard input redirected",
       {false, true},
       {},
       {},
       "",
       "redirected_input_end",
       255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PacedFiles files;
    files.addDirectory("/board/DESC");
    std::map<std::string, GoldenScreen> shown;  // by golden screen
    InProcessTerminal terminal(files, "/board", c.flags);
    if (!c.entries.empty()) {
      files.addFile("/board/DUSKAVE.CFG",
                    crlfLines({"Example Board", "C:\\DESC\\", "C:\\LIST.LST", "14"}));
      files.addPacedFile("/board/LIST.LST", c.entries, [&](std::size_t entriesRead) {
        ASSERT_LT(entriesRead, c.beforeReads.size());
        shown.emplace(c.beforeReads[entriesRead], terminal.shown());
      });
    }
    if (!c.whileKeyWaits.empty()) {
      terminal.run.keys.whileWaiting = [&] { shown.emplace(c.whileKeyWaits, terminal.shown()); };
    }
    EXPECT_EQ(terminal.runToEnd(), c.status) << terminal.run.output.written;
    shown.emplace(c.atEnd, terminal.shown(TmuxScreen::kPrompt));

    std::vector<std::string> golden = c.beforeReads;
    if (!c.whileKeyWaits.empty()) golden.push_back(c.whileKeyWaits);
    golden.push_back(c.atEnd);
    for (const std::string& name : golden) {
      SCOPED_TRACE(name);
      ASSERT_TRUE(shown.contains(name)) << "the run never came to where the screen is golden";
      EXPECT_GOLDEN_SCREEN(shown.at(name), name);
    }
  }
}

}  // namespace
}  // namespace duskave::testing
