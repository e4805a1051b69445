// The conversion of a listing into description files, through whole runs of the program on
// real files: the exact bytes of every description file, the progress text on the redirected
// standard output and the exit status.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "support/program_run.h"

namespace duskave::testing {
namespace {

const std::string kHeader = "      Extended File Description Compliments of ";

// A board in a temporary directory that is drive C: DUSKAVE.CFG naming a listing LIST.LST at
// the root and description files under C:\DESC\ (unless a test gives other values).
struct Board {
  TempDirectory dir;
  std::string compliments = "Example Board";
  std::string prefix = "C:\\DESC\\";
  std::string listingPath = "C:\\LIST.LST";
  std::string column = "14";

  void prepare(const std::string& listing) {
    dir.writeFile("DUSKAVE.CFG", crlfLines({compliments, prefix, listingPath, column}));
    dir.writeFile("LIST.LST", listing);
    std::filesystem::create_directories(dir.path() / "DESC");
  }
  RunResult run(const std::string& listing) {
    prepare(listing);
    return runInBoard(dir.path());
  }
  std::string file(const std::string& name) const { return dir.readFile(name); }
  std::vector<std::string> descriptionFiles() const {
    std::vector<std::string> names;
    for (const auto& f : dir.files()) {
      if (f != "DUSKAVE.CFG" && f != "LIST.LST") names.push_back(f);
    }
    return names;
  }
};

// Runs one board per case at once, then checks each: every run lasts seconds for its tunes.
template <class Case, class Setup, class Check>
void runCases(const std::vector<Case>& cases, Setup setup, Check check) {
  std::vector<std::unique_ptr<Board>> boards;
  std::vector<std::filesystem::path> paths;
  for (const Case& c : cases) {
    boards.push_back(std::make_unique<Board>());
    setup(*boards.back(), c);
    paths.push_back(boards.back()->dir.path());
  }
  std::vector<RunResult> runs = runInBoards(paths);
  for (std::size_t i = 0; i < cases.size(); ++i) check(*boards[i], runs[i], cases[i]);
}

// What the redirected standard output holds for one progress-line update.
std::string progressText(const std::string& path) {
  return crlfLines({std::string(32, ' '), std::string(47, ' '), std::string(31, ' '), path});
}

TEST(ListingConversion, TwoEntriesGiveTwoFilesTheSecondWithoutAnExtension) {
  Board board;
  RunResult run =
      board.run(crlfLines({"DEMO.ZIP     A small demonstration", "             of the conversion",
                           "NOTES        Notes without extension"}));
  ASSERT_EQ(run.status, 0) << run.output;
  std::string demo = board.file("DESC/DEMO.EXD");
  EXPECT_EQ(demo.size(), 141u);
  EXPECT_EQ(demo, crlfLines({kHeader + "Example Board", " ", "DEMO.ZIP ", " ",
                             "          A small demonstration", "          of the conversion"}));
  EXPECT_EQ(board.file("DESC/EXD"), crlfLines({kHeader + "Example Board", " ", "NOTE", " ",
                                               "          Notes without extension"}));
  EXPECT_EQ(board.descriptionFiles(), (std::vector<std::string>{"DESC/DEMO.EXD", "DESC/EXD"}));
  // The banner's 13 lines, then the progress line of each file with its path as built.
  ASSERT_GE(run.output.size(), 13u * 78);
  EXPECT_EQ(run.output.substr(13 * 78),
            progressText("C:\\DESC\\DEMO.Exd") + progressText("C:\\DESC\\Exd"));
}

TEST(ListingConversion, EntryLinesAndNamesAtTheirEdges) {
  struct Case {
    const char* what;
    std::string listing;
    std::string prefix;
    std::map<std::string, std::string> files;
  };
  const std::string h = kHeader + "Example Board";
  const std::vector<Case> cases = {
      {"an empty line is an entry line without a name",
       crlfLines({"DEMO.ZIP     x", ""}),
       "C:\\DESC\\",
       {{"DESC/DEMO.EXD", crlfLines({h, " ", "DEMO.ZIP ", " ", "          x"})},
        {"DESC/EXD", crlfLines({h, " ", "", " ", "          "})}}},
      {"two entries agreeing up to their first dot share one file, the second wins",
       crlfLines({"DEMO.ZIP     first", " more", "DEMO.ARC     second"}),
       "C:\\DESC\\",
       {{"DESC/DEMO.EXD", crlfLines({h, " ", "DEMO.ARC ", " ", "          second"})}}},
      {"a prefix without a separator is joined to the name",
       crlfLines({"DEMO.ZIP"}),
       "C:\\DESC",
       {{"DESCDEMO.EXD", crlfLines({h, " ", "DEMO.ZIP", " ", "          "})}}},
      {"a line beginning with a tab is an entry line, and a tab is no file name character",
       crlfLines({"\tTAB.TXT      tabbed"}),
       "C:\\DESC\\",
       {}},
      {"the first dot is searched in the whole line",
       crlfLines({"README       see notes.txt"}),
       "C:\\",
       {}},  // "README       SEE NOTES." has a name part of more than 8 characters
      {"a long line gives 80 characters of description",
       crlfLines({"LONG.TXT     " + std::string(100, 'x')}),
       "C:\\DESC\\",
       {{"DESC/LONG.EXD",
         crlfLines({h, " ", "LONG.TXT ", " ", "          " + std::string(80, 'x')})}}},
  };
  auto setup = [](Board& board, const Case& c) {
    board.prefix = c.prefix;
    board.prepare(c.listing);
  };
  runCases(cases, setup, [](Board& board, const RunResult& run, const Case& c) {
    SCOPED_TRACE(c.what);
    if (c.files.empty()) {
      EXPECT_EQ(run.status, 255);
      EXPECT_EQ(reportMessage(run.output), "Bad file name");
      return;
    }
    EXPECT_EQ(run.status, 0) << run.output;
    std::vector<std::string> names;
    for (const auto& [name, bytes] : c.files) {
      names.push_back(name);
      EXPECT_EQ(board.file(name), bytes) << name;
    }
    EXPECT_EQ(board.descriptionFiles(), names);
  });
}

TEST(ListingConversion, ListingEndingInAnEmptyLineMakesOneMoreFile) {
  Board board;
  RunResult run = board.run("DEMO.ZIP     x\r\n\r\n");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(board.descriptionFiles(), (std::vector<std::string>{"DESC/DEMO.EXD", "DESC/EXD"}));
}

TEST(ListingConversion, DescriptionColumnIsRoundedTiesToEven) {
  struct Case {
    const char* column;
    int status;
    std::string description;  // the entry's description line, or the error text
  };
  const std::vector<Case> cases = {{"2.5", 0, "          EMO.ZIP abc"},
                                   {"3.5", 0, "          O.ZIP abc"},
                                   {"0.5", 255, "Illegal function call"},
                                   {"0.4", 255, "Illegal function call"},
                                   {"-40000", 255, "Overflow"}};
  auto setup = [](Board& board, const Case& c) {
    board.column = c.column;
    board.prepare(crlfLines({"DEMO.ZIP abc"}));
  };
  runCases(cases, setup, [](Board& board, const RunResult& run, const Case& c) {
    SCOPED_TRACE(c.column);
    EXPECT_EQ(run.status, c.status);
    std::string header = crlfLines({kHeader + "Example Board", " ", "DEMO.ZIP ", " "});
    if (c.status == 0) {
      EXPECT_EQ(board.file("DESC/DEMO.EXD"), header + crlfLines({c.description}));
    } else {
      // The header lines are written before the description line fails.
      EXPECT_EQ(reportMessage(run.output), c.description);
      EXPECT_EQ(board.file("DESC/DEMO.EXD"), header);
    }
  });
}

TEST(ListingConversion, ListingErrorsEndTheRunInTheirOrder) {
  struct Case {
    const char* what;
    std::string listing;
    std::string column;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"an empty listing", "", "14", "Input past end of file"},
      {"a listing that begins with the end mark",
       "\x1a"
       "DEMO.ZIP x\r\n",
       "14", "Input past end of file"},
      {"a continuation line first", crlfLines({" orphan", "DEMO.ZIP x"}), "14",
       "Bad file name or number"},
      {"a continuation line first wins over a bad column", crlfLines({" orphan"}), "0",
       "Bad file name or number"},
  };
  auto setup = [](Board& board, const Case& c) {
    board.column = c.column;
    board.prepare(c.listing);
  };
  runCases(cases, setup, [](Board& board, const RunResult& run, const Case& c) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(reportMessage(run.output), c.message);
    EXPECT_TRUE(board.descriptionFiles().empty());
  });
}

TEST(ListingConversion, DescriptionPathNamingTheListingIsRefused) {
  Board board;
  board.prefix = "C:\\";
  board.listingPath = "c:\\desc\\..\\list.exd";
  board.dir.writeFile("LIST.EXD", crlfLines({"FIRST.ZIP    one", "LIST.ZIP     two"}));
  RunResult run = board.run("");
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(reportMessage(run.output), "File already open");
  // The listing is untouched, the previous file complete.
  EXPECT_EQ(board.file("LIST.EXD"), crlfLines({"FIRST.ZIP    one", "LIST.ZIP     two"}));
  EXPECT_EQ(board.file("FIRST.EXD"),
            crlfLines({kHeader + "Example Board", " ", "FIRST.ZIP ", " ", "          one"}));
}

// A description file that is a symbolic link is not written through: whoever can write into
// the description directory cannot make the run overwrite a file of the operator's.
TEST(ListingConversion, ADescriptionFileThatIsALinkIsRefused) {
  Board board;
  board.dir.writeFile("victim.txt", "keep me");
  std::filesystem::create_directories(board.dir.path() / "DESC");
  std::filesystem::create_symlink(board.dir.path() / "victim.txt",
                                  board.dir.path() / "DESC/LINKED.EXD");
  RunResult run = board.run(crlfLines({"FIRST.ZIP    one", "LINKED.ZIP   two"}));
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(reportMessage(run.output), "Path/File access error");
  EXPECT_EQ(board.file("victim.txt"), "keep me");
  EXPECT_TRUE(std::filesystem::is_symlink(board.dir.path() / "DESC/LINKED.EXD"));
  EXPECT_EQ(board.file("DESC/FIRST.EXD"),
            crlfLines({kHeader + "Example Board", " ", "FIRST.ZIP ", " ", "          one"}));
}

// A name with an empty extension is the name without its dot, for directories and files.
TEST(ListingConversion, ANameEndingInADotIsTheNameWithoutIt) {
  Board board;
  board.prefix = "C:\\DESC.\\";
  board.listingPath = "C:\\LIST.";
  board.dir.writeFile("LIST", crlfLines({"DEMO.ZIP     x"}));
  RunResult run = board.run("");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(board.file("DESC/DEMO.EXD"),
            crlfLines({kHeader + "Example Board", " ", "DEMO.ZIP ", " ", "          x"}));
}

// The files a listing should give, by the conversion's rules, for a clean listing whose names
// are valid 8.3 names: a reading of the rules independent of the program's code.
std::map<std::string, std::string> expectedFiles(const std::string& listing, int column) {
  std::map<std::string, std::string> files;
  std::string* current = nullptr;
  std::size_t at = 0;
  while (at < listing.size()) {
    std::size_t end = listing.find("\r\n", at);
    std::string line = listing.substr(at, end - at);
    at = end == std::string::npos ? listing.size() : end + 2;
    std::string description = "          " + (line.size() >= static_cast<std::size_t>(column)
                                                  ? line.substr(column - 1, 80)
                                                  : std::string());
    if (line.empty() || line[0] != ' ') {
      std::size_t dot = line.find('.');
      std::string name = dot == std::string::npos ? "" : line.substr(0, dot + 1);
      for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      std::string nameField = line.substr(0, dot == std::string::npos ? 4 : dot + 5);
      current = &files["DESC/" + name + "EXD"];
      *current = crlfLines({kHeader + "Walnut Board", " ", nameField, " "});
    }
    *current += description + "\r\n";
  }
  return files;
}

TEST(ListingConversion, RealBoardListingConvertsEveryEntry) {
  std::string raw =
      readWholeFile(std::string(DUSKAVE_SOURCE_DIR) + "/../shared/fixtures/listings/pcb_DIR226");
  if (raw.empty()) GTEST_SKIP() << "the board listings are not beside the repository";
  // An operator strips the six header lines first.
  std::size_t body = 0;
  for (int i = 0; i < 6; ++i) body = raw.find("\r\n", body) + 2;
  Board board;
  board.compliments = "Walnut Board";
  board.column = "34";
  RunResult run = board.run(raw.substr(body));
  ASSERT_EQ(run.status, 0) << run.output;
  auto expected = expectedFiles(raw.substr(body), 34);
  std::vector<std::string> names;
  for (const auto& [name, bytes] : expected) {
    names.push_back(name);
    EXPECT_EQ(board.file(name), bytes) << name;
  }
  EXPECT_EQ(board.descriptionFiles(), names);
  EXPECT_GE(names.size(), 200u);
}

TEST(ListingConversion, RawBoardListingStopsAtItsFirstHeaderLine) {
  std::string raw =
      readWholeFile(std::string(DUSKAVE_SOURCE_DIR) + "/../shared/fixtures/listings/pcb_DIR226");
  if (raw.empty()) GTEST_SKIP() << "the board listings are not beside the repository";
  Board board;
  board.column = "34";
  RunResult run = board.run(raw);
  EXPECT_EQ(run.status, 255);
  // "CP/M." names a file in a directory CP that does not exist.
  EXPECT_EQ(reportMessage(run.output), "Path not found");
  EXPECT_TRUE(board.descriptionFiles().empty());
  // The progress line shows only files that could be created.
  EXPECT_EQ(run.output.find("CP/M"), std::string::npos) << run.output;
}

}  // namespace
}  // namespace duskave::testing
