// The report read from a run's output: only a whole last line of the report's form counts,
// never the report's words elsewhere, such as in a path on the progress line.
#include "support/program_run.h"

#include <gtest/gtest.h>

#include <string>

namespace duskave::testing {
namespace {

TEST(ReportMessage, OnlyTheLastLineInTheReportsFormCounts) {
  const std::string location = " in module DUSKAVE  at address ";
  const std::string words = "C:\\DESC\\X" + location + "1C2A:018B.Exd";
  struct Case {
    std::string output;
    std::string message;
  };
  const Case cases[] = {
      {"banner\r\n\r\nFile not found" + location + "1C2A:018B\r\n", "File not found"},
      {"\r\nPath not found" + location + "0000:FFFF\r\n", "Path not found"},
      {"\r\n" + location + "1C2A:018B\r\n", ""},  // an empty message
      // the report's words on the line before a report, and at the end of a normal run
      {words + "\r\n\r\nDisk full" + location + "1C2A:018B\r\n", "Disk full"},
      {"\r\n" + words + "\r\n", ""},
      // the address in another form
      {"\r\nDisk full" + location + "1c2a:018b\r\n", ""},
      {"\r\nDisk full" + location + "1C2A-018B\r\n", ""},
      {"\r\nDisk full" + location + "1C2A:018\r\n", ""},
      // no line end after it, or none before it, or a lone CR or LF within the line
      {"\r\nDisk full" + location + "1C2A:018B", ""},
      {"Disk full" + location + "1C2A:018B\r\n", ""},
      {"\nDisk full" + location + "1C2A:018B\r\n", ""},
      {"\r\nDisk\nfull" + location + "1C2A:018B\r\n", ""},
      {"\r\nDisk\rfull" + location + "1C2A:018B\r\n", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(reportMessage(c.output), c.message) << c.output;
}

}  // namespace
}  // namespace duskave::testing
