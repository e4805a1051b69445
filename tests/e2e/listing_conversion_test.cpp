// The conversion of a listing into description files, through whole runs of the program on
// real files: the exact bytes of every description file, the progress text on the redirected
// standard output and the exit status; a description file that is a symbolic link; the real
// listings of a board. The edge cases of the listing's and the configuration's content run in
// process (tests/app/).
#include <gtest/gtest.h>

#include <map>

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
