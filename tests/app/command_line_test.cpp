// The command line: --help, -h and --version alone are answered; every other argument list,
// none included, starts the run as the program always did.
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <vector>

namespace duskave {
namespace {

TEST(CommandLine, AnswersOnlyTheThreeQuestionsAlone) {
  struct Case {
    std::vector<const char*> arguments;  // after the program's name
    std::optional<std::string_view> answer;
  };
  const std::vector<Case> cases = {
      {{"--help"}, kUsage},
      {{"-h"}, kUsage},
      {{"--version"}, kVersionLine},
      {{}, std::nullopt},
      {{"--help", "extra"}, std::nullopt},
      {{"extra", "--version"}, std::nullopt},
      {{"--HELP"}, std::nullopt},
      {{"-help"}, std::nullopt},
      {{"--help="}, std::nullopt},
      {{"-v"}, std::nullopt},
      {{"-V"}, std::nullopt},
      {{"help"}, std::nullopt},
      {{""}, std::nullopt},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv = {"duskave"};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    SCOPED_TRACE(c.arguments.empty() ? "(none)" : c.arguments.front());
    EXPECT_EQ(commandLineAnswer(static_cast<int>(argv.size()), argv.data()), c.answer);
  }
}

}  // namespace
}  // namespace duskave
