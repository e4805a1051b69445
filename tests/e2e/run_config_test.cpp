// The configuration as the program reads it from DUSKAVE.CFG, seen through whole runs.
#include <gtest/gtest.h>

#include <memory>
#include <regex>

#include "support/program_run.h"

namespace duskave::testing {
namespace {

// The report line without its address, and the address checked for its form.
std::string reportMessage(const std::string& output) {
  static const std::regex report(
      "\r\n(.*) in module DUSKAVE  at address [0-9A-F]{4}:[0-9A-F]{4}\r\n$");
  std::smatch match;
  if (!std::regex_search(output, match, report)) return "no report in: " + output;
  return match[1];
}

RunResult runWithConfig(TempDirectory& board, const std::string* config) {
  if (config) board.writeFile("DUSKAVE.CFG", *config);
  return runInBoard(board.path());
}

TEST(RunConfig, MissingConfigurationEndsWithFileNotFound) {
  TempDirectory board;
  RunResult run = runWithConfig(board, nullptr);
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(reportMessage(run.output), "File not found");
  EXPECT_EQ(run.errors, "");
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
  std::vector<std::unique_ptr<TempDirectory>> boards;
  std::vector<std::filesystem::path> paths;
  for (const Case& c : cases) {
    boards.push_back(std::make_unique<TempDirectory>());
    boards.back()->writeFile("DUSKAVE.CFG", c.config);
    boards.back()->writeFile("LISTS/DIR1.LST", "DEMO.ZIP     A small demonstration\r\n");
    boards.back()->writeFile("DESC/.keep", "");
    paths.push_back(boards.back()->path());
  }
  std::vector<RunResult> runs = runInBoards(paths);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    if (!c.message.empty()) {
      EXPECT_EQ(runs[i].status, 255);
      EXPECT_EQ(reportMessage(runs[i].output), c.message);
      continue;
    }
    EXPECT_EQ(runs[i].status, 0) << runs[i].output;
    EXPECT_EQ(boards[i]->readFile("DESC/DEMO.EXD"),
              crlfLines({"      Extended File Description Compliments of " + c.compliments, " ",
                         "DEMO.ZIP ", " ", c.description}));
  }
}

}  // namespace
}  // namespace duskave::testing
