// What the README and the manual page say of the description files a board gets, held against
// a run of the built program: a byte-order mark before the first entry and before the
// configuration's first item, and the owner and mode of new and of existing files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/started_run.h"

namespace duskave::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string kHeader = "      Extended File Description Compliments of ";
const std::string kMark = "\xEF\xBB\xBF";

TEST(DocumentedFiles, AByteOrderMarkJoinsTheFirstNameAndNewAndOldFilesKeepTheirModes) {
  TempDirectory board;
  board.writeFile("DUSKAVE.CFG",
                  kMark + crlfLines({"Example Board", "C:\\DESC\\", "C:\\LIST.LST", "14"}));
  // Five characters before the first entry's dot: with the mark, a name part of eight.
  board.writeFile("LIST.LST", kMark + crlfLines({"ARCTO.ZIP    Archive tool",
                                                 "BBSLIST.TXT  Numbers of the boards"}));
  // An existing file of another owner, which only its owner may read and write.
  board.writeFile("DESC/BBSLIST.EXD", "old text");
  const fs::path existing = board.path() / "DESC/BBSLIST.EXD";
  ::chmod(existing.c_str(), 0600);
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(existing.c_str(), 1234, 1234), 0);
  }

  StartedRun run(board.path(), false, "umask 027;");
  ASSERT_EQ(run.waitForEnd(60s), 0) << run.output();

  // The mark is part of the first file's name, of the start of its third header line, and of
  // the compliments name; the first line's description starts three characters early.
  EXPECT_EQ(board.files(),
            (std::vector<std::string>{"DESC/BBSLIST.EXD", "DESC/" + kMark + "ARCTO.EXD",
                                      "DUSKAVE.CFG", "LIST.LST"}));
  EXPECT_EQ(board.readFile("DESC/" + kMark + "ARCTO.EXD"),
            crlfLines({kHeader + kMark + "Example Board", " ", kMark + "ARCTO.ZIP ", " ",
                       "             Archive tool"}));
  EXPECT_EQ(board.readFile("DESC/BBSLIST.EXD"),
            crlfLines({kHeader + kMark + "Example Board", " ", "BBSLIST.TXT ", " ",
                       "          Numbers of the boards"}));

  // A new file: mode 0666 less the umask, the runner's own. An existing one: overwritten in
  // place, its owner and mode as they were.
  struct stat made {
  }, kept{};
  ASSERT_EQ(::stat((board.path() / ("DESC/" + kMark + "ARCTO.EXD")).c_str(), &made), 0);
  ASSERT_EQ(::stat(existing.c_str(), &kept), 0);
  EXPECT_EQ(made.st_mode & 07777, 0640u);
  EXPECT_EQ(made.st_uid, ::geteuid());
  EXPECT_EQ(kept.st_mode & 07777, 0600u);
  if (root) {
    EXPECT_EQ(kept.st_uid, 1234u);
  }
}

}  // namespace
}  // namespace duskave::testing
