// What a run says on standard error once it has ended, through whole runs in this process on a
// board in memory: the line of a failed run with its path, line and hint, the warning of each
// silent trap of a run that ends normally, and nothing for a clean listing. Standard output,
// the files and the exit status are those of the run without them.
#include "app/diagnostics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/recording_files.h"
#include "support/failing_allocator.h"
#include "support/in_process_run.h"
#include "support/program_run.h"

namespace duskave::testing {
namespace {

// A board in memory that is drive C: (unless the case unsets DUSKAVE_DRIVES), with a
// configuration naming C:\LIST.LST and description files under C:\DESC\.
struct Board {
  MemoryBoard memory;
  std::vector<std::string> config = {"Example Board", "C:\\DESC\\", "C:\\LIST.LST", "14"};
  // False leaves DESC out of the board, so that opening a description file ends in "Path not
  // found" instead of creating it.
  bool descriptionDirectory = true;

  // Takes `config` and `descriptionDirectory` as they stand at the call, so a case must set both
  // beforehand. A case that needs other bytes in DUSKAVE.CFG writes the file again afterwards.
  void prepare(const std::string& listing) {
    memory.write("DUSKAVE.CFG", crlfLines(config));
    memory.write("LIST.LST", listing);
    if (descriptionDirectory) memory.makeDirectory("DESC");
  }
};

TEST(Diagnostics, EachFailedRunTellsItsPathLineAndHint) {
  // The members from `config` on have defaults, and the initializers are positional: a case that
  // sets a late member must spell out those before it, where {} and "" keep the usual
  // configuration.
  struct Case {
    const char* what;
    std::string listing;
    // The whole of standard error, line end included; nothing may come before or after it.
    std::string errors;
    std::vector<std::string> config = {};  // none: the board's
    std::string rawConfig = "";            // instead of the lines of `config`
    // With kUnset, drive C: is the host's root, so C:\LIST.LST is looked for at /LIST.LST and not
    // on the board, although the board does hold the listing.
    DriveSetting setting = DriveSetting::kBoardIsC;
    bool descriptionDirectory = true;
  };
  const std::string entries = crlfLines({"DEMO.ZIP     A demo", "             more"});
  // A description file's name is the line's text up to its first "." plus "Exd". "README  NOTES"
  // has 6 + 2 + 5 = 13 characters before the dot, over the limit of 8. A byte-order mark counts
  // too: its 3 bytes and the 7 of "ARCTOOL" make 10, where the name alone would fit. Bytes that
  // cannot be printed are expected as \x and two hex digits, so a tab appears as \x09.
  const std::vector<Case> cases = {
      {"a name of more than 8 characters before its dot, at line 3",
       entries + crlfLines({"README  NOTES.TXT  bad"}),
       "duskave: LIST.LST:3: Bad file name at 1C2A:022D: the description file "
       "C:\\DESC\\README  NOTES.Exd: the name \"README  NOTES.Exd\" has more than 8 characters "
       "before its \".\"; the line's text up to its first \".\", \"README  NOTES.\", names the "
       "file after the description prefix \"C:\\DESC\\\" (DUSKAVE.CFG line 2)\n"},
      {"a character that no name may hold", crlfLines({"A;B.ZIP x"}),
       "duskave: LIST.LST:1: Bad file name at 1C2A:022D: the description file C:\\DESC\\A;B.Exd: "
       "the name \"A;B.Exd\" holds \";\", which no name may hold; the line's text up to its "
       "first \".\", \"A;B.\", names the file after the description prefix \"C:\\DESC\\\" "
       "(DUSKAVE.CFG line 2)\n"},
      {"a tab in a name", crlfLines({"A\tB.ZIP x"}),
       "duskave: LIST.LST:1: Bad file name at 1C2A:022D: the description file "
       "C:\\DESC\\A\\x09B.Exd: the name \"A\\x09B.Exd\" holds the control character 09h (a tab), "
       "which no name may hold; the line's text up to its first \".\", \"A\\x09B.\", names the "
       "file after the description prefix \"C:\\DESC\\\" (DUSKAVE.CFG line 2)\n"},
      {"a byte-order mark makes the first name too long",
       "\xEF\xBB\xBF"
       "ARCTOOL.ZIP x\r\n",
       "duskave: LIST.LST:1: Bad file name at 1C2A:022D: the description file "
       "C:\\DESC\\\\xEF\\xBB\\xBFARCTOOL.Exd: the name \"\\xEF\\xBB\\xBFARCTOOL.Exd\" has more "
       "than 8 characters before its \".\"; the line's text up to its first \".\", "
       "\"\\xEF\\xBB\\xBFARCTOOL.\", names the file after the description prefix \"C:\\DESC\\\" "
       "(DUSKAVE.CFG line 2); the listing begins with a byte-order mark (EF BB BF), which is "
       "part of line 1\n"},
      {"a missing listing without DUSKAVE_DRIVES",
       entries,
       "duskave: DUSKAVE.CFG:3: File not found at 1C2A:01C1: the listing C:\\LIST.LST is "
       "/LIST.LST, which does not exist; drive C: is / because DUSKAVE_DRIVES is not set "
       "(DUSKAVE_DRIVES='C=/board' makes C:\\ the working directory)\n",
       {},
       "",
       DriveSetting::kUnset},
      {"a listing in a missing directory without DUSKAVE_DRIVES",
       entries,
       "duskave: DUSKAVE.CFG:3: Path not found at 1C2A:01C1: the listing C:\\LISTS\\DIR1.LST is "
       "/LISTS/DIR1.LST, and the directory /LISTS does not exist (or is a file); drive C: is / "
       "because DUSKAVE_DRIVES is not set (DUSKAVE_DRIVES='C=/board' makes C:\\ the working "
       "directory)\n",
       {"Example Board", "C:\\DESC\\", "C:\\LISTS\\DIR1.LST", "14"},
       "",
       DriveSetting::kUnset},
      {"a drive the setting does not map",
       entries,
       "duskave: DUSKAVE.CFG:3: Device unavailable at 1C2A:01C1: the listing D:\\LIST.LST: drive "
       "D: is not mapped: DUSKAVE_DRIVES='C=/board' maps only the drives it names\n",
       {"Example Board", "C:\\DESC\\", "D:\\LIST.LST", "14"}},
      {"a configuration with LF line ends",
       entries,
       "duskave: DUSKAVE.CFG:1: Input past end of file at 1C2A:019D: the description prefix (item "
       "2) is missing: the file ends before it; DUSKAVE.CFG has LF line ends, and an LF ends no "
       "item: give it CR LF line ends\n",
       {},
       "Example Board\nC:\\DESC\\\nC:\\LIST.LST\n14\n"},
      {"a configuration of three items, the fourth missing on line 4",
       entries,
       "duskave: DUSKAVE.CFG:4: Input past end of file at 1C2A:01AF: the description column (item "
       "4) is missing: the file ends before it; DUSKAVE.CFG holds four items, one to a line (or "
       "separated by commas)\n",
       {"Example Board", "C:\\DESC\\", "C:\\LIST.LST"}},
      {"a missing description directory",
       entries,
       "duskave: LIST.LST:1: Path not found at 1C2A:022D: the description file C:\\DESC\\DEMO.Exd "
       "is DESC/DEMO.EXD, and the directory DESC does not exist (or is a file); drive C: is "
       "/board, as DUSKAVE_DRIVES='C=/board' maps it; create that directory, or mend the "
       "description prefix \"C:\\DESC\\\" (DUSKAVE.CFG line 2)\n",
       {},
       "",
       DriveSetting::kBoardIsC,
       false},
      {"a header line that names a directory", crlfLines({"CP/M.  Sep. 1994."}),
       "duskave: LIST.LST:1: Path not found at 1C2A:022D: the description file C:\\DESC\\CP/M.Exd "
       "is DESC/CP/M.EXD, and the directory DESC/CP does not exist (or is a file); drive C: is "
       "/board, as DUSKAVE_DRIVES='C=/board' maps it; the line's text up to its first \".\", "
       "\"CP/M.\", names the file after the description prefix \"C:\\DESC\\\" (DUSKAVE.CFG line "
       "2)\n"},
      {"a listing that begins with a continuation line", crlfLines({"   indented banner"}),
       "duskave: LIST.LST:1: Bad file name or number at 1C2A:02FC: the line begins with a space: "
       "a continuation line before any entry line\n"},
      {"a description column that rounds to 0",
       entries,
       "duskave: LIST.LST:1: Illegal function call at 1C2A:02E1: the description column 0.4 "
       "(DUSKAVE.CFG line 4) rounds to 0, and a column begins at 1\n",
       {"Example Board", "C:\\DESC\\", "C:\\LIST.LST", "0.4"}},
      {"an empty listing", "",
       "duskave: LIST.LST:1: Input past end of file at 1C2A:01CA: the listing holds no line: it "
       "is empty, or begins with the end mark 1Ah\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Board board;
    // An empty list means that the case gives none of its own, so the board's four items stay.
    if (!c.config.empty()) board.config = c.config;
    board.descriptionDirectory = c.descriptionDirectory;
    board.memory.driveSetting = c.setting;
    board.prepare(c.listing);
    // Has to follow prepare(), which writes DUSKAVE.CFG from the item list with CR LF ends and
    // would replace these bytes.
    if (!c.rawConfig.empty()) board.memory.write("DUSKAVE.CFG", c.rawConfig);
    const InProcessResult run = board.memory.run();
    EXPECT_EQ(run.status, 255);
    // The report on standard output must still be there beside the line on standard error. Its
    // wording is not compared here, since the expected error line already names the error and its
    // address.
    EXPECT_NE(reportMessage(run.output), "");
    EXPECT_EQ(run.errors, c.errors);
  }
}

// No memory for the text of a long listing line: the line is named, as in the README's table.
TEST(Diagnostics, NoMemoryForALineNamesTheLine) {
  Board board;
  board.prepare(crlfLines({"ARCTOOL.ZIP  Archive tool", " " + std::string(30000, 'x')}));
  failAllocationOfAtLeast(20000);
  const InProcessResult run = board.memory.run();
  // Switched off before the checks, because the setting outlives the run and would otherwise reach
  // the large allocations of later tests in this process.
  failAllocationOfAtLeast(0);
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.errors,
            "duskave: LIST.LST:2: Out of string space at 1C2A:01CA: no memory left for the line\n");
}

// The window's size, for a screen too small for the banner, and for a progress line whose
// column 30 does not fit (what comes before the message: the line the run was at, if any).
TEST(Diagnostics, AWindowTooSmallTellsItsSize) {
  struct Case {
    int width, height;
    // The end of the error line, not all of it: a run that has reached the listing may put its
    // place between "duskave: " and the message.
    std::string errors;
  };
  // Each window is one short of what is needed: 15 rows where the banner goes on to row 16, and 29
  // columns where the progress line goes to column 30. The other dimension is large enough, so it
  // cannot be the cause.
  const std::vector<Case> cases = {
      {80, 15,
       "duskave: Illegal function call at 1C2A:00C5: the window is 80 x 15, and row 16 does not "
       "fit; the screen is meant for a window of 80 x 25\n"},
      {29, 25,
       "Illegal function call at 1C2A:0248: the window is 29 x 25, and column 30 does not fit; "
       "the screen is meant for a window of 80 x 25\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    Board board;
    board.prepare(crlfLines({"DEMO.ZIP     A demo"}));
    // The run is built here instead of through memory.run(), because the window's size has to be
    // changed between building the run and starting it.
    InProcessRun run(board.memory.files, "/board");
    run.parts.screen.width = c.width;
    run.parts.screen.height = c.height;
    EXPECT_EQ(runDuskave(run.parts).status, 255);
    EXPECT_TRUE(run.errors.written.starts_with("duskave: ")) << run.errors.written;
    EXPECT_TRUE(run.errors.written.ends_with(c.errors)) << run.errors.written;
  }
}

// A run that cannot be set up: no handle for the watch over the signals, or no thread for it.
TEST(Diagnostics, ARunThatCannotBeSetUpSaysWhy) {
  struct Case {
    ErrorCode code;
    std::string errors;
  };
  // Both messages carry the address 0000:0000, that of the run's set-up, and no listing line,
  // since no line has been read by then.
  const std::vector<Case> cases = {
      {kTooManyFiles,
       "duskave: Too many files at 0000:0000: no file handle for the watch over the signals, "
       "which needs three\n"},
      {kOutOfMemory,
       "duskave: Out of memory at 0000:0000: no memory or thread for the run's set-up (a memory, "
       "address-space or process limit)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.errors);
    Board board;
    board.prepare(crlfLines({"DEMO.ZIP     A demo"}));
    // The last argument is the error that the set-up is to end with. The board itself is complete,
    // so nothing else stops the run.
    InProcessRun run(board.memory.files, "/board", nullptr, c.code);
    EXPECT_EQ(runDuskave(run.parts).status, 255);
    EXPECT_EQ(run.errors.written, c.errors);
  }
}

// A disk that takes fewer bytes than a write-out hands it: while the conversion writes (the
// line whose description filled the buffer), and at the end of the run.
TEST(Diagnostics, AFullDiskNamesTheDescriptionFile) {
  struct Case {
    const char* what;
    int continuations;
    std::string errors;
  };
  // With 20 continuation lines the description outgrows the 512-byte buffer, so the first write
  // comes during the conversion and the message names a listing line. With one, everything fits
  // the buffer and the first write is the one at the end of the run, when there is no line to
  // name.
  const std::vector<Case> cases = {
      {"a write-out in the conversion", 20,
       "duskave: LIST.LST:12: Disk full at 1C2A:0320: writing the description file DESC/BIG.EXD "
       "failed: the disk took fewer bytes than were written, and the file holds what was written "
       "before\n"},
      {"the last write-out, at the end", 1,
       "duskave: Disk full at 1C2A:0182: writing out the last description file DESC/BIG.EXD at "
       "the end of the run failed: the disk took fewer bytes than were written, and the file "
       "holds what was written before\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Board board;
    // 108 bytes of header and entry line, then 38 for each continuation line: the eleventh
    // continuation (line 12) does not fit the 512 bytes.
    std::vector<std::string> listing = {"BIG.ZIP      A long description"};
    // Numbering from 10 keeps each number at two digits, up to 29 for 20 lines, so the
    // continuation lines are equally long and the line at which the buffer fills can be worked
    // out.
    for (int i = 0; i < c.continuations; ++i) {
      listing.push_back("             continuation line number " + std::to_string(10 + i));
    }
    board.prepare(crlfLines(listing));
    RecordingFiles files(board.memory.files);
    // Fails the first write that passes through this wrapper. The board's own files were written
    // directly to the memory below it, so they do not use up the failure.
    files.failNext(HostOp::kWrite, HostError::kNoSpace);
    // The run must get the wrapper and not board.memory.files, or it would never meet the failing
    // write.
    InProcessRun run(files, "/board");
    EXPECT_EQ(runDuskave(run.parts).status, 255);
    EXPECT_EQ(run.errors.written, c.errors);
  }
}

// These runs all end with status 0: a trap changes what standard error says, not how the run ends.
// A warning names the first line concerned and gives the number of such lines in brackets.
TEST(Diagnostics, EachTrapOfANormalRunGivesExactlyItsWarning) {
  struct Case {
    const char* what;
    std::string listing;
    std::string errors;
    std::string configStart = "";  // before the board's configuration
    // Files left by an earlier run must not count as replaced entries; the warning is for two
    // entries of the same listing.
    bool earlierRun = false;       // the description files of an earlier run are there
  };
  const std::vector<Case> cases = {
      {"a clean listing", crlfLines({"DEMO.ZIP     A demo", "             more", "OTHER.ARC x"}),
       ""},
      {"a clean listing run again over the files of an earlier run",
       crlfLines({"DEMO.ZIP     A demo", "OTHER.ARC x"}), "", "", true},
      {"LF line ends in the listing",
       "DEMO.ZIP     A demo\nOTHER.ARC    x\n" + crlfLines({"LAST.ZIP     y"}),
       "duskave: LIST.LST:1: warning: a line holds LF characters: the listing has LF line ends, "
       "and an LF ends no line, so the entries of such a line were read as one; give it CR LF "
       "line ends (1 line)\n"},
      {"a byte-order mark before the listing's first entry",
       "\xEF\xBB\xBF" + crlfLines({"DEMO.ZIP     A demo"}),
       "duskave: LIST.LST:1: warning: the listing begins with a UTF-8 byte-order mark (EF BB BF), "
       "which is part of its first line (1 line)\n"},
      {"a byte-order mark before DUSKAVE.CFG's first item", crlfLines({"DEMO.ZIP     A demo"}),
       "duskave: DUSKAVE.CFG:1: warning: DUSKAVE.CFG begins with a UTF-8 byte-order mark (EF BB "
       "BF), which is part of the compliments name (1 line)\n",
       "\xEF\xBB\xBF"},
      {"an entry line without a dot",
       crlfLines({"DEMO.ZIP     A demo", "Uploads of the week", "OTHER.ARC x"}),
       "duskave: LIST.LST:2: warning: an entry line has no \".\", so it makes the description file "
       "C:\\DESC\\Exd, which is DESC/EXD (1 line)\n"},
      {"entries that agree up to their first dot",
       crlfLines({"ZFILEB44.LBR x", "ZFILEB44.DOC y", "OTHER.ZIP z", "ZFILEB44.TXT w"}),
       "duskave: LIST.LST:2: warning: an entry made the description file that an earlier entry "
       "had made, and replaced it (2 lines)\n"},
      {"continuation lines indented less than the column",
       crlfLines({"DEMO.ZIP     A demo", "   lost start", "             kept",
                  " \t           blanks and a tab before the column", " a"}),
       "duskave: LIST.LST:2: warning: a continuation line has text before the description column "
       "(14), and that text is not in the description file (2 lines)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Board board;
    board.prepare(c.listing);
    if (!c.configStart.empty()) {
      // Written over the file from prepare(), with the extra bytes directly before the first item
      // and no line end between, so that they become part of that item.
      board.memory.write("DUSKAVE.CFG", c.configStart + crlfLines(board.config));
    }
    if (c.earlierRun) {
      board.memory.write("DESC/DEMO.EXD", "an earlier description\r\n");
      board.memory.write("DESC/OTHER.EXD", "an earlier description\r\n");
    }
    const InProcessResult run = board.memory.run();
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(reportMessage(run.output), "");
    EXPECT_EQ(run.errors, c.errors);
  }
}

// Every trap at once: one line for each kind, in a fixed order.
TEST(Diagnostics, TheWarningsComeOneLineForEachKind) {
  Board board;
  board.prepare(
      "\xEF\xBB\xBF"
      "DEMO.ZIP x\r\nA.ZIP y\nB.ZIP z\r\nHEADER\r\n  x\r\nA.ARC w\r\n");
  const InProcessResult run = board.memory.run();
  EXPECT_EQ(run.status, 0);
  std::vector<std::string> places;
  for (std::size_t at = 0; at < run.errors.size();) {
    const std::size_t end = run.errors.find('\n', at);
    const std::string line = run.errors.substr(at, end - at);
    // Keeps the program's name, file and line. If a line were no warning, find() would give npos
    // and the whole line would be kept, which then shows up in the comparison.
    places.push_back(line.substr(0, line.find(": warning: ")));
    at = end + 1;
  }
  EXPECT_EQ(places, (std::vector<std::string>{"duskave: LIST.LST:2", "duskave: LIST.LST:1",
                                              "duskave: LIST.LST:3", "duskave: LIST.LST:5",
                                              "duskave: LIST.LST:4"}))
      << run.errors;
}

}  // namespace
}  // namespace duskave::testing
