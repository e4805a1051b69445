// The manual page as man renders it, checked against the program's own error table, so that
// the page and the messages the program prints cannot drift apart.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <set>
#include <string>

#include "app/version.h"
#include "base/run_time_error.h"
#include "support/temp_directory.h"

namespace duskave {
namespace {

// What the shell command writes to its standard output.
std::string commandOutput(const std::string& command) {
  std::string output;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
      output.append(buffer, got);
    }
    ::pclose(pipe);
  }
  return output;
}

// Every message of the error table, read through messageText: each code that has a text of
// its own (code 0 has none, so its text is the one for a code outside the table).
std::set<std::string> tableMessages() {
  std::set<std::string> messages;
  for (int code = 1; code <= 255; ++code) {
    std::string_view text = messageText(static_cast<ErrorCode>(code));
    if (text != messageText(kNoError)) messages.emplace(text);
  }
  return messages;
}

TEST(ManPage, RendersWithoutWarningsAndListsEveryMessageOfTheErrorTable) {
  const std::string page = DUSKAVE_MAN_PAGE;
  const std::string render = "MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l '" + page + "'";
  EXPECT_EQ(commandOutput(render + " 2>&1 >/dev/null"), "");
  std::string text = commandOutput(render + " 2>/dev/null");
  ASSERT_NE(text.find("DUSKAVE(1)"), std::string::npos) << "man (man-db) did not render " << page;
  // Lines run together, and a hyphen is a hyphen however the terminal is told to draw it.
  text = std::regex_replace(text, std::regex("\\s+"), " ");
  text = std::regex_replace(text, std::regex("\xE2\x80\x90|\xE2\x88\x92"), "-");
  EXPECT_NE(text.find("duskave " + std::string(kVersion)), std::string::npos);

  // The messages the page explains are the tags of its DIAGNOSTICS list: exactly the table's.
  const std::string source = readWholeFile(page);
  const auto begin = source.find("\n.SH DIAGNOSTICS\n");
  const auto end = source.find("\n.SH ", begin + 1);
  ASSERT_NE(begin, std::string::npos);
  const std::string diagnostics = source.substr(begin, end - begin);
  std::set<std::string> explained;
  const std::regex tag("\n\\.TP\n\\.B ([^\n]+)");
  for (std::sregex_iterator it(diagnostics.begin(), diagnostics.end(), tag), none; it != none;
       ++it) {
    explained.insert((*it)[1]);
  }
  EXPECT_EQ(explained, tableMessages());
  for (const std::string& message : tableMessages()) {
    EXPECT_NE(text.find(message), std::string::npos) << message;
  }
}

}  // namespace
}  // namespace duskave
