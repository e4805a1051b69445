// The recipes of the README and of the manual page's EXAMPLES, run as they are written, with
// bash, on small listings of their own (tests/e2e/recipes/) or on the example board and the
// example listing of the repository: what they leave is what the documents say.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/roff_text.h"

namespace duskave::testing {
namespace {

namespace fs = std::filesystem;

const std::string kSource = DUSKAVE_SOURCE_DIR;
const std::string kHeader = "      Extended File Description Compliments of ";

// The code block of a document that begins with the line holding `start`: that line and the
// lines after it that are indented as far, without their indentation. A block that runs on
// goes on in lines indented further.
std::string codeBlock(const std::string& document, const std::string& start) {
  std::istringstream lines(document);
  std::string block, indent;
  for (std::string line; std::getline(lines, line);) {
    if (block.empty()) {
      const std::size_t at = line.find(start);
      if (at == std::string::npos) continue;
      indent = line.substr(0, line.find_first_not_of(' '));
      if (indent.size() < 4) continue;
    } else if (!line.starts_with(indent) || line.size() == indent.size()) {
      break;
    }
    block += line.substr(indent.size()) + "\n";
  }
  return block;
}

// The code block of the manual page's source, between .EX and .EE, that holds `start`, read
// with the escapes the page uses turned into their characters.
std::string manualExample(const std::string& source, const std::string& start) {
  const std::string page = withoutEscapes(source);
  const std::size_t at = page.find(start);
  if (at == std::string::npos) return "";
  const std::size_t begin = page.rfind(".EX\n", at) + 4;
  return page.substr(begin, page.find(".EE\n", at) - begin);
}

struct ShellResult {
  int status = -1;
  std::string output;  // standard output and standard error together
};

// The script run by bash in `directory`, without a terminal, with the built program on the PATH
// as `duskave`, and HOME and TMPDIR in `home`.
ShellResult runScript(const std::string& script, const fs::path& directory, const fs::path& home) {
  TempDirectory io;
  const fs::path out = io.path() / "output";
  const std::string path = fs::path(programPath()).parent_path().string() + ":/usr/bin:/bin";
  std::vector<std::string> environment = {"PATH=" + path, "LANG=C.UTF-8", "TERM=dumb",
                                          "HOME=" + home.string(), "TMPDIR=" + home.string()};
  // Under the emulator the program finds its libraries through the emulator's prefix.
  if (runsUnderEmulator()) {
    environment.push_back(std::string("QEMU_LD_PREFIX=") + std::getenv("QEMU_LD_PREFIX"));
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    const int in = ::open("/dev/null", O_RDONLY);
    const int output = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(in, 0);
    ::dup2(output, 1);
    ::dup2(output, 2);
    if (::chdir(directory.c_str()) != 0) ::_exit(126);
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    const char* argv[] = {"/bin/bash", "-c", script.c_str(), nullptr};
    ::execve(argv[0], const_cast<char**>(argv), envp.data());
    ::_exit(127);
  }
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  return {WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus), readWholeFile(out)};
}

// The directory that mktemp -d made in `home`.
fs::path madeBoard(const fs::path& home) {
  for (const auto& entry : fs::directory_iterator(home)) {
    if (entry.is_directory() && entry.path().filename().string().starts_with("tmp.")) {
      return entry.path();
    }
  }
  return {};
}

// A board in `directory` for a converted listing: DUSKAVE.CFG naming C:\UPLOADS.LST, with
// description files under C:\DESC\ from column 14.
void makeBoard(const fs::path& directory) {
  writeWholeFile(directory / "DUSKAVE.CFG",
                 crlfLines({"Example Board", "C:\\DESC\\", "C:\\UPLOADS.LST", "14"}));
  fs::create_directory(directory / "DESC");
}

std::vector<std::string> filesIn(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ReadmeRecipes, EachRecipeDoesWhatTheDocumentsSay) {
  const std::string readme = readWholeFile(kSource + "/README.md");
  const std::string page = readWholeFile(kSource + "/doc/duskave.1.in");
  const std::string lineEnds = codeBlock(readme, "sed 's/\\r*$/\\r/' uploads.txt > UPLOADS.LST");
  const std::string utf8 = codeBlock(readme, "sed '1s/^\\xEF\\xBB\\xBF//");
  const std::string exampleBoard = codeBlock(readme, "board=$(mktemp -d) && cp -r examples/board");
  const std::string wholeBoard = codeBlock(readme, "board=$(mktemp -d) && mkdir");
  const std::string manualBoard = manualExample(page, "mkdir -p ~/newboard");
  int number = 0;
  for (const std::string* recipe : {&lineEnds, &utf8, &exampleBoard, &wholeBoard, &manualBoard}) {
    ASSERT_FALSE(recipe->empty()) << "recipe " << ++number << " is missing from the documents";
  }

  // Each recipe in a scratch directory of its own, all at once (the runs last seconds).
  TempDirectory lineEndsDir, utf8Dir, notUtf8Dir, exampleHome, wholeHome, manualHome;
  fs::copy_file(kSource + "/tests/e2e/recipes/lf_listing.txt", lineEndsDir.path() / "uploads.txt");
  fs::copy_file(kSource + "/tests/e2e/recipes/utf8_listing.txt", utf8Dir.path() / "uploads.txt");
  fs::copy_file(kSource + "/tests/e2e/recipes/cp437_listing.txt",
                notUtf8Dir.path() / "uploads.txt");
  fs::copy_file(kSource + "/examples/listings/NEWFILES.TXT", manualHome.path() / "newfiles.txt");
  auto run = [](const std::string& script, const fs::path& directory, const fs::path& home) {
    return std::async(std::launch::async, [=] { return runScript(script, directory, home); });
  };
  auto lineEndsRun = run(lineEnds, lineEndsDir.path(), lineEndsDir.path());
  auto utf8Run = run(utf8, utf8Dir.path(), utf8Dir.path());
  auto notUtf8Run = run(utf8, notUtf8Dir.path(), notUtf8Dir.path());
  auto exampleRun = run(exampleBoard, kSource, exampleHome.path());
  auto wholeRun = run(wholeBoard, kSource, wholeHome.path());
  auto manualRun = run(manualBoard, manualHome.path(), manualHome.path());
  // The two converted listings, each on a board, while the other recipes run.
  const ShellResult lineEndsConverted = lineEndsRun.get();
  const ShellResult utf8Converted = utf8Run.get();
  makeBoard(lineEndsDir.path());
  makeBoard(utf8Dir.path());
  const std::vector<RunResult> boards = runInBoards({lineEndsDir.path(), utf8Dir.path()});

  {
    SCOPED_TRACE("line ends:\n" + lineEnds);
    const ShellResult& converted = lineEndsConverted;
    ASSERT_EQ(converted.status, 0) << converted.output;
    // Every line ends in CR LF, the one that did already as it was.
    std::string expected = readWholeFile(lineEndsDir.path() / "uploads.txt");
    for (std::size_t at = 0; (at = expected.find('\n', at)) != std::string::npos; at += 2) {
      if (at == 0 || expected[at - 1] != '\r') expected.insert(at, "\r");
    }
    EXPECT_EQ(readWholeFile(lineEndsDir.path() / "UPLOADS.LST"), expected);
    const RunResult& board = boards[0];
    EXPECT_EQ(board.status, 0) << board.output;
    EXPECT_EQ(filesIn(lineEndsDir.path() / "DESC"),
              (std::vector<std::string>{"ARCTOOL.EXD", "BBSLIST.EXD", "QMODEM.EXD", "TETRIS.EXD"}));
    EXPECT_EQ(readWholeFile(lineEndsDir.path() / "DESC/QMODEM.EXD"),
              crlfLines({kHeader + "Example Board", " ", "QMODEM.DOC ", " ",
                         "          Notes on the upload protocols.",
                         "          XMODEM, YMODEM and ZMODEM."}));
  }
  {
    SCOPED_TRACE("UTF-8:\n" + utf8);
    const ShellResult& converted = utf8Converted;
    ASSERT_EQ(converted.status, 0) << converted.output;
    EXPECT_EQ(converted.output, "");
    // No mark, CR LF line ends, and what code page 437 lacks spelt as the closest it has.
    const std::string first = "CAF\x90.ZIP     Caf\x82 \"menu\" - it's EUR5 a game.";
    const std::string second =
        "             Plays in \x82"
        "cran mode ?.";
    const std::string third = "ZMODEM.ZIP   The ZMODEM driver, na\x8bve edition.";
    EXPECT_EQ(readWholeFile(utf8Dir.path() / "UPLOADS.LST"), crlfLines({first, second, third}));
    const RunResult& board = boards[1];
    EXPECT_EQ(board.status, 0) << board.output;
    EXPECT_EQ(filesIn(utf8Dir.path() / "DESC"),
              (std::vector<std::string>{"CAF\x90.EXD", "ZMODEM.EXD"}));
    EXPECT_EQ(readWholeFile(utf8Dir.path() / "DESC/CAF\x90.EXD"),
              crlfLines({kHeader + "Example Board", " ", "CAF\x90.ZIP ", " ",
                         "          " + first.substr(13), "          " + second.substr(13)}));

    // A listing that is code page 437 already is no UTF-8: nothing is left to run on.
    const ShellResult refused = notUtf8Run.get();
    EXPECT_EQ(refused.status, 0);
    EXPECT_NE(refused.output.find("uploads.txt is not UTF-8: nothing converted"), std::string::npos)
        << refused.output;
    EXPECT_FALSE(fs::exists(notUtf8Dir.path() / "UPLOADS.LST"));
  }
  {
    SCOPED_TRACE("the example board:\n" + exampleBoard);
    const ShellResult shown = exampleRun.get();
    EXPECT_EQ(shown.status, 0) << shown.output;
    const std::string listed = "ARCTOOL.EXD\nBBSLIST.EXD\nQMODEM.EXD\nREADME.TXT\nSTARTREK.EXD\n";
    ASSERT_GE(shown.output.size(), listed.size()) << shown.output;
    EXPECT_EQ(shown.output.substr(shown.output.size() - listed.size()), listed);
  }
  {
    // The count the README gives, and a file with continuation lines.
    SCOPED_TRACE("a whole board from a listing:\n" + wholeBoard);
    const ShellResult made = wholeRun.get();
    EXPECT_EQ(made.status, 0) << made.output;
    EXPECT_EQ(made.output, "status 0\n12\n");
    EXPECT_NE(std::regex_replace(readme, std::regex("\\s+"), " ")
                  .find(" its 12 entries make 12 description files"),
              std::string::npos);
    const fs::path board = madeBoard(wholeHome.path());
    ASSERT_FALSE(board.empty());
    EXPECT_EQ(readWholeFile(board / "DESC/FONTS.EXD"),
              crlfLines({kHeader + "My Board", " ", "FONTS.ARC ", " ",
                         "          Screen fonts for EGA and VGA cards,",
                         "          with a loader that stays resident.",
                         "          Needs DOS 3.3 or later."}));
  }
  {
    SCOPED_TRACE("the manual page's board:\n" + manualBoard);
    const ShellResult made = manualRun.get();
    EXPECT_EQ(made.status, 0) << made.output;
    EXPECT_EQ(made.output.substr(0, 9), "status 0\n");
    EXPECT_EQ(filesIn(manualHome.path() / "newboard/DESC").size(), 12u) << made.output;
  }
}

}  // namespace
}  // namespace duskave::testing
