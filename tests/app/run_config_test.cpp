// The configuration as the program reads it from DUSKAVE.CFG, seen through whole runs in this
// process on a board in memory.
#include <gtest/gtest.h>

#include "support/in_process_run.h"
#include "support/program_run.h"

namespace duskave::testing {
namespace {

TEST(RunConfig, MissingConfigurationEndsWithFileNotFound) {
  MemoryBoard board;
  board.makeDirectory("DESC");
  const InProcessResult run = board.run();
  EXPECT_EQ(run.handlesLeftOpen, 0u);
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(reportMessage(run.output), "File not found");
  EXPECT_EQ(board.contents().size(), 0u);
}

// Each case is a DUSKAVE.CFG and what the run makes of it: the error, or the description
// file of the one-line listing "DEMO.ZIP     A small demonstration" at C:\LISTS\DIR1.LST.
TEST(RunConfig, ItemLayoutsAndTheirEdges) {
  struct Case {
    const char* what;
    std::string config;
    std::string message;      // the report's message, "" for a normal end
    std::string compliments;  // on a normal end: the first header line's name ...
    std::string description;  // ... and the description line
  };
  const std::string rest = "C:\\DESC\\\r\nC:\\LISTS\\DIR1.LST\r\n";
  const std::string demo = "          A small demonstration";
  const std::vector<Case> cases = {
      {"one item per line", "The Example Board\r\n" + rest + "14\r\n", "", "The Example Board",
       demo},
      {"all four on one line", "The Example Board,C:\\DESC\\,C:\\LISTS\\DIR1.LST,14\r\n", "",
       "The Example Board", demo},
      {"spaces around a text item are dropped, kept in quotes",
       "  \"  Quoted, Board \"  \r\n" + rest + "14\r\n", "", "  Quoted, Board ", demo},
      {"a column of 14.5 rounds to 14, and text after the number is ignored",
       "B\r\n" + rest + "14.5 columns\r\nextra line\r\n", "", "B", demo},
      {"an end mark after the fourth item is harmless", "B\r\n" + rest + "14\r\n\x1a junk", "", "B",
       demo},
      {"three items with a line end", "B\r\n" + rest, "Input past end of file", "", ""},
      {"three items without a final line end", "B\r\nC:\\DESC\\\r\nC:\\LISTS\\DIR1.LST",
       "Input past end of file", "", ""},
      {"an end mark before the fourth item cuts the file",
       "B\r\n" + rest +
           "\x1a"
           "14\r\n",
       "Input past end of file", "", ""},
      {"line ends of LF alone run the items together", "B\nC:\\DESC\\\nC:\\LISTS\\DIR1.LST\n14\n",
       "Input past end of file", "", ""},
      {"a column that is not a number gives 0, which the conversion refuses",
       "B\r\n" + rest + "abc\r\n", "Illegal function call", "", ""},
      {"a number too large for single precision", "B\r\n" + rest + "1E39\r\n", "Overflow", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryBoard board;
    board.write("DUSKAVE.CFG", c.config);
    board.write("LISTS/DIR1.LST", "DEMO.ZIP     A small demonstration\r\n");
    board.makeDirectory("DESC");
    const InProcessResult run = board.run();
    EXPECT_EQ(run.handlesLeftOpen, 0u);
    if (!c.message.empty()) {
      EXPECT_EQ(run.status, 255);
      EXPECT_EQ(reportMessage(run.output), c.message);
      continue;
    }
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(board.files.fileBytes("/board/DESC/DEMO.EXD").value_or("<none>"),
              crlfLines({"      Extended File Description Compliments of " + c.compliments, " ",
                         "DEMO.ZIP ", " ", c.description}));
  }
}

}  // namespace
}  // namespace duskave::testing
