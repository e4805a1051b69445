// The configuration as the program reads it from DUSKAVE.CFG, seen through whole runs.
#include <gtest/gtest.h>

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

RunResult runWithConfig(TempDir& board, const std::string* config) {
  if (config) board.write("DUSKAVE.CFG", *config);
  return runInBoard(board.path());
}

TEST(RunConfig, MissingConfigurationEndsWithFileNotFound) {
  TempDir board;
  RunResult run = runWithConfig(board, nullptr);
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(reportMessage(run.output), "File not found");
  EXPECT_EQ(run.errors, "");
}

TEST(RunConfig, ThreeItemsEndWithInputPastEndOfFile) {
  for (const std::string& config : {std::string("Board\r\nC:\\DESC\\\r\nC:\\L.LST\r\n"),
                                    std::string("Board\r\nC:\\DESC\\\r\nC:\\L.LST")}) {
    TempDir board;
    RunResult run = runWithConfig(board, &config);
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(reportMessage(run.output), "Input past end of file");
  }
}

TEST(RunConfig, BothLayoutsOfTheFourItemsRunToTheEnd) {
  for (const std::string& config :
       {std::string("The Example Board\r\nC:\\DESC\\\r\nC:\\LISTS\\DIR1.LST\r\n14\r\n"),
        std::string("The Example Board,C:\\DESC\\,C:\\LISTS\\DIR1.LST,14\r\n")}) {
    TempDir board;
    board.write("LISTS/DIR1.LST", "DEMO.ZIP     A small demonstration\r\n");
    board.write("DESC/.keep", "");
    RunResult run = runWithConfig(board, &config);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(board.read("DESC/DEMO.EXD"),
              crlfLines({"      Extended File Description Compliments of The Example Board", " ",
                         "DEMO.ZIP ", " ", "          A small demonstration"}));
  }
}

}  // namespace
}  // namespace duskave::testing
