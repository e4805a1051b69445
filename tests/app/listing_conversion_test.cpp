// The conversion of a listing into description files, through whole runs in this process on a
// board in memory: the exact bytes of every description file, the report and the exit status.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/in_process_run.h"
#include "support/program_run.h"

namespace duskave::testing {
namespace {

const std::string kHeader = "      Extended File Description Compliments of ";
using Files = std::map<std::string, std::string>;

// A board in memory that is drive C: DUSKAVE.CFG naming a listing LIST.LST at the root and
// description files under C:\DESC\ (unless a test gives other values).
struct Board {
  MemoryBoard memory;
  std::string compliments = "Example Board";
  std::string prefix = "C:\\DESC\\";
  std::string listingPath = "C:\\LIST.LST";
  std::string column = "14";

  InProcessResult run(const std::string& listing) {
    memory.write("DUSKAVE.CFG", crlfLines({compliments, prefix, listingPath, column}));
    memory.write("LIST.LST", listing);
    memory.makeDirectory("DESC");
    InProcessResult result = memory.run();
    EXPECT_EQ(result.handlesLeftOpen, 0u) << "a host handle left open";
    return result;
  }
  std::string file(const std::string& name) const {
    return memory.files.fileBytes("/board/" + name).value_or("<none>");
  }
  // The files of the board but the configuration and the listing.
  Files descriptionFiles() const {
    Files files = memory.contents();
    files.erase("DUSKAVE.CFG");
    files.erase("LIST.LST");
    return files;
  }
};

TEST(ListingConversion, EntryLinesAndNamesAtTheirEdges) {
  struct Case {
    const char* what;
    std::string listing;
    std::string prefix;
    Files files;  // none: the run ends with "Bad file name"
  };
  const std::string h = kHeader + "Example Board";
  const std::vector<Case> cases = {
      {"an empty line is an entry line without a name: a listing ending in one makes one more "
       "file",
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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Board board;
    board.prefix = c.prefix;
    const InProcessResult run = board.run(c.listing);
    if (c.files.empty()) {
      EXPECT_EQ(run.status, 255);
      EXPECT_EQ(reportMessage(run.output), "Bad file name");
    } else {
      EXPECT_EQ(run.status, 0) << run.output;
    }
    EXPECT_EQ(board.descriptionFiles(), c.files);
  }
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
  const std::string header = crlfLines({kHeader + "Example Board", " ", "DEMO.ZIP ", " "});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    Board board;
    board.column = c.column;
    const InProcessResult run = board.run(crlfLines({"DEMO.ZIP abc"}));
    EXPECT_EQ(run.status, c.status);
    if (c.status == 0) {
      EXPECT_EQ(board.file("DESC/DEMO.EXD"), header + crlfLines({c.description}));
    } else {
      // The header lines are written before the description line fails.
      EXPECT_EQ(reportMessage(run.output), c.description);
      EXPECT_EQ(board.file("DESC/DEMO.EXD"), header);
    }
  }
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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Board board;
    board.column = c.column;
    const InProcessResult run = board.run(c.listing);
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(reportMessage(run.output), c.message);
    EXPECT_TRUE(board.descriptionFiles().empty());
  }
}

// The paths of the configuration as the conversion opens them: a description path that is the
// listing itself, reached by another spelling, and names with an empty extension.
TEST(ListingConversion, PathsOfTheConfigurationAtTheirEdges) {
  {
    SCOPED_TRACE("a description path naming the listing is refused");
    Board board;
    board.prefix = "C:\\";
    board.listingPath = "c:\\desc\\..\\list.exd";
    board.memory.write("LIST.EXD", crlfLines({"FIRST.ZIP    one", "LIST.ZIP     two"}));
    const InProcessResult run = board.run("");
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(reportMessage(run.output), "File already open");
    // The listing is untouched, the previous file complete.
    EXPECT_EQ(board.file("LIST.EXD"), crlfLines({"FIRST.ZIP    one", "LIST.ZIP     two"}));
    EXPECT_EQ(board.file("FIRST.EXD"),
              crlfLines({kHeader + "Example Board", " ", "FIRST.ZIP ", " ", "          one"}));
  }
  {
    // A name with an empty extension is the name without its dot, for directories and files.
    SCOPED_TRACE("a name ending in a dot is the name without it");
    Board board;
    board.prefix = "C:\\DESC.\\";
    board.listingPath = "C:\\LIST.";
    board.memory.write("LIST", crlfLines({"DEMO.ZIP     x"}));
    const InProcessResult run = board.run("");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(board.file("DESC/DEMO.EXD"),
              crlfLines({kHeader + "Example Board", " ", "DEMO.ZIP ", " ", "          x"}));
  }
}

}  // namespace
}  // namespace duskave::testing
