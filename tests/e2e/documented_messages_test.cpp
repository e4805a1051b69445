// What the README's table of messages and the manual page's DIAGNOSTICS say about each report,
// held against the program: every cause they give, provoked on a board of its own, ends the run
// with that message at that address; both documents name the cause and the address in the
// message's entry; every address they give for a message is one that a case here provokes; and
// the line on standard error that they show for a message is the one a case of it prints.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/program_run.h"
#include "support/roff_text.h"
#include "support/shell_quoted.h"
#include "support/started_run.h"
#include "support/tmux_screen.h"

namespace duskave::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// What a case needs of the machine beyond a plain run.
enum class Needs {
  kNothing,
  kTightLimits,   // a limit on handles: not under the sanitizers, whose checks take handles
  kUnprivileged,  // file permissions or a process limit that root passes: run as nobody
  kDeviceNode,    // a device node made in the board, which only root may make
};

// One documented cause of a report. The board is a temporary directory that is drive C: and
// the working directory, with DUSKAVE.CFG, the listing LIST.LST and the directory DESC.
struct Case {
  std::string message;
  std::string address;
  std::string cause;  // words that both documents give for it in the message's entry
  std::vector<std::string> config = {"Example Board", "C:\\DESC\\", "C:\\LIST.LST", "14"};
  std::string listing = crlfLines({"ARCTOOL.ZIP  Archive tool", "BBSLIST.TXT  Numbers"});
  std::function<void(const fs::path& board)> prepare = {};  // after the files above
  std::string shell = "";  // run by bash in the board before the program
  Needs needs = Needs::kNothing;
  int windowRows = 0;  // more than 0: the program runs in tmux, in a window of this size
  int windowColumns = 80;
  std::string running = "";  // a program of the board that runs beside the program
};

// The configuration's items, each followed by CR LF (the last one too).
std::string configBytes(const std::vector<std::string>& items) { return crlfLines(items); }

// The config of the default case with one item replaced.
std::vector<std::string> configWith(std::size_t item, const std::string& value) {
  std::vector<std::string> items = Case().config;
  items[item] = value;
  return items;
}

constexpr std::size_t kCompliments = 0, kPrefix = 1, kListingPath = 2, kColumn = 3;

// The board's directory in the documents' examples of the line on standard error.
const std::string kDocumentedBoard = "/srv/bbs";

// Standard output and standard error of the program each into a pipe that cat drains, so that
// a file-size limit binds the description files and not the output that the test reads.
std::string underFileSizeLimit(int blocks) {
  return "set -o pipefail; ( (ulimit -f " + std::to_string(blocks) +
         "; exec \"$0\") 2>&1 >&3 3>&- | cat >&2 ) 3>&1 | cat; exit \"${PIPESTATUS[0]}\";";
}

// A listing of `entries` entry lines with LF line ends.
std::string lfListing(int entries) {
  std::string listing;
  for (int i = 1000; i < 1000 + entries; ++i) {
    listing += "FILE" + std::to_string(i) + ".ZIP  Description of file " + std::to_string(i) + "\n";
  }
  return listing;
}

std::vector<Case> documentedCases() {
  const std::string oneEntry = crlfLines({"ARCTOOL.ZIP  Archive tool"});
  return {
      {.message = "File not found",
       .address = "1C2A:018B",
       .cause = "DUSKAVE.CFG is not in the current directory",
       .prepare = [](const fs::path& b) { fs::remove(b / "DUSKAVE.CFG"); }},
      {.message = "File not found",
       .address = "1C2A:01C1",
       .cause = "the listing it names does not exist",
       .prepare = [](const fs::path& b) { fs::remove(b / "LIST.LST"); }},
      // Drive C: is the host root: C:\DEV\ is /dev, which holds no such listing.
      {.message = "File not found",
       .address = "1C2A:01C1",
       .cause = "a configuration written for DOS meets an unset DUSKAVE_DRIVES",
       .config = configWith(kListingPath, "C:\\DEV\\NOLIST.LST"),
       .shell = "unset DUSKAVE_DRIVES;"},
      // Drive C: is the host root, which holds no LIST.LST.
      {.message = "File not found",
       .address = "1C2A:01C1",
       .cause = "a configuration written for DOS meets an unset DUSKAVE_DRIVES",
       .shell = "unset DUSKAVE_DRIVES;"},
      {.message = "Path not found",
       .address = "1C2A:022D",
       .cause = "the description directory (1C2A:022D)",
       .prepare = [](const fs::path& b) { fs::remove(b / "DESC"); }},
      {.message = "Path not found",
       .address = "1C2A:022D",
       .cause = "a listing header line such as CP/M.",
       .listing = crlfLines({"CP/M.  Sep. 1994.", "ARCTOOL.ZIP  Archive tool"})},
      {.message = "Path not found",
       .address = "1C2A:01C1",
       .cause = "the listing's directory (1C2A:01C1)",
       .config = configWith(kListingPath, "C:\\LISTS\\LIST.LST")},
      {.message = "Path not found",
       .address = "1C2A:01C1",
       .cause = "a configuration written for DOS meets an unset DUSKAVE_DRIVES",
       .config = configWith(kListingPath, "C:\\DUSKAVE0\\LISTS\\LIST.LST"),
       .shell = "unset DUSKAVE_DRIVES;"},
      {.message = "Bad file name",
       .address = "1C2A:022D",
       .cause = "a name of more than eight characters before its dot (1C2A:022D",
       .listing = crlfLines({"ARCHIVETOOL.ZIP  Archive tool"})},
      {.message = "Bad file name",
       .address = "1C2A:022D",
       .cause = "a byte-order mark makes the first name longer",
       .listing = "\xEF\xBB\xBF" + oneEntry},
      {.message = "Bad file name",
       .address = "1C2A:022D",
       .cause = "a character such as ; , + < > |",
       .listing = crlfLines({"ARC>TOOL.ZIP Archive tool"})},
      {.message = "Bad file name",
       .address = "1C2A:022D",
       .cause = ".. above the drive root",
       .config = configWith(kPrefix, "C:\\..\\DESC\\")},
      {.message = "Bad file name",
       .address = "1C2A:01C1",
       .cause = "the listing path (1C2A:01C1)",
       .config = configWith(kListingPath, "C:\\LIST;1.LST")},
      // A working directory of more than 115 characters below drive C:, the host root.
      {.message = "Bad file name",
       .address = "1C2A:018B",
       .cause = "a working directory of more than 115 characters",
       .prepare =
           [](const fs::path& b) {
             const std::size_t length = b.string().size();
             const fs::path deep = b / std::string(length < 100 ? 117 - length : 16, 'd');
             fs::create_directory(deep);
             fs::rename(b / "DUSKAVE.CFG", deep / "DUSKAVE.CFG");
           },
       .shell = "unset DUSKAVE_DRIVES; cd ddd*;"},
      {.message = "Bad file mode",
       .address = "1C2A:022D",
       .cause = "KYBD:, which cannot be written (1C2A:022D)",
       .config = configWith(kPrefix, "KYBD:")},
      {.message = "Bad file mode",
       .address = "1C2A:01C1",
       .cause = "SCRN:, which cannot be read (1C2A:01C1)",
       .config = configWith(kListingPath, "SCRN:")},
      {.message = "Device unavailable",
       .address = "1C2A:018B",
       .cause = "set but names no drive maps none",
       .shell = "export DUSKAVE_DRIVES=';';"},
      {.message = "Device unavailable",
       .address = "1C2A:01C1",
       .cause = "the listing (1C2A:01C1)",
       .config = configWith(kListingPath, "D:\\LIST.LST")},
      {.message = "Device unavailable",
       .address = "1C2A:022D",
       .cause = "a description file (1C2A:022D)",
       .config = configWith(kPrefix, "D:\\DESC\\")},
      {.message = "Device unavailable",
       .address = "1C2A:018B",
       .cause = "the working directory lies under no drive root and a path is relative",
       .shell = "export DUSKAVE_DRIVES=\"C=$PWD/DESC\";"},
      {.message = "Device unavailable",
       .address = "1C2A:022D",
       .cause = "COM1:, COM2: or LPT1: to LPT3: (1C2A:022D, 1C2A:01C1)",
       .config = configWith(kPrefix, "COM1:")},
      {.message = "Device unavailable",
       .address = "1C2A:01C1",
       .cause = "COM1:, COM2: or LPT1: to LPT3: (1C2A:022D, 1C2A:01C1)",
       .config = configWith(kListingPath, "LPT2:")},
      {.message = "File already open",
       .address = "1C2A:022D",
       .cause = "a description file would be the listing itself",
       .config = {"Example Board", "C:\\", "C:\\LIST.EXD", "14"},
       .listing = "",
       .prepare =
           [](const fs::path& b) {
             writeWholeFile(b / "LIST.EXD", crlfLines({"FIRST.ZIP    one", "LIST.ZIP     two"}));
           }},
      {.message = "Bad file name or number",
       .address = "1C2A:02FC",
       .cause = "the listing begins with a continuation line",
       .listing = crlfLines({" a banner line", "ARCTOOL.ZIP  Archive tool"})},
      {.message = "Bad file name or number",
       .address = "1C2A:01C1",
       .cause = "the listing path is empty",
       .config = configWith(kListingPath, "")},
      {.message = "Input past end of file",
       .address = "1C2A:0194",
       .cause = "1C2A:0194 for an empty file",
       .config = {}},
      {.message = "Input past end of file",
       .address = "1C2A:01AF",
       .cause = "1C2A:01AF for three items",
       .config = {"Example Board", "C:\\DESC\\", "C:\\LIST.LST"}},
      {.message = "Input past end of file",
       .address = "1C2A:019D",
       .cause = "its lines end in LF alone (1C2A:019D)",
       .prepare =
           [](const fs::path& b) {
             writeWholeFile(b / "DUSKAVE.CFG", "Example Board\nC:\\DESC\\\nC:\\LIST.LST\n14\n");
           }},
      {.message = "Input past end of file",
       .address = "1C2A:01CA",
       .cause = "the listing is empty (1C2A:01CA)",
       .listing = ""},
      {.message = "Illegal function call",
       .address = "1C2A:02E1",
       .cause = "the description column rounds to less than 1",
       .config = configWith(kColumn, "0.4")},
      {.message = "Illegal function call",
       .address = "1C2A:02E1",
       .cause = "-32,768.5 rounds to -32,768",
       .config = configWith(kColumn, "-32768.5")},
      {.message = "Illegal function call",
       .address = "1C2A:01CA",
       .cause = "a listing line is longer than 32,766 characters",
       .listing = "ARCTOOL.ZIP  Archive tool" + std::string(32742, 'x') + "\n"},
      {.message = "Illegal function call",
       .address = "1C2A:01CA",
       .cause = "which is what a listing with LF line ends gives (1C2A:01CA)",
       .listing = lfListing(2000)},
      {.message = "Illegal function call",
       .address = "1C2A:0098",
       .cause = "1C2A:0098 for a window of 10 rows",
       .windowRows = 10},
      {.message = "Illegal function call",
       .address = "1C2A:00C5",
       .cause = "1C2A:00C5 for 15): the window has fewer than 16 rows",
       .windowRows = 15},
      // An earlier run's description file: the window's failure must leave it as it is.
      {.message = "Illegal function call",
       .address = "1C2A:0248",
       .cause = "a window of fewer than 30 columns, checked before the listing or any description "
                "file is opened (1C2A:0248)",
       .prepare =
           [](const fs::path& b) { writeWholeFile(b / "DESC/ARCTOOL.EXD", "an earlier run's"); },
       .windowRows = 25,
       .windowColumns = 29},
      {.message = "Illegal function call",
       .address = "1C2A:0212",
       .cause = "the prefix and a name (1C2A:0212, 1C2A:021B)",
       .config = configWith(kPrefix, std::string(32760, 'P'))},
      {.message = "Illegal function call",
       .address = "1C2A:021B",
       .cause = "the prefix and a name (1C2A:0212, 1C2A:021B)",
       .config = configWith(kPrefix, std::string(32759, 'P'))},
      {.message = "Illegal function call",
       .address = "1C2A:0287",
       .cause = "the first header line (1C2A:0287)",
       .config = configWith(kCompliments, std::string(32721, 'N'))},
      {.message = "Overflow",
       .address = "1C2A:02D8",
       .cause = "the description column is 32,767.5 or more",
       .config = configWith(kColumn, "32767.5")},
      {.message = "Overflow",
       .address = "1C2A:02D8",
       .cause = "or less than -32,768.5 (1C2A:02D8)",
       .config = configWith(kColumn, "-32768.6")},
      {.message = "Overflow",
       .address = "1C2A:01AF",
       .cause = "1E39 (1C2A:01AF)",
       .config = configWith(kColumn, "1E39")},
      {.message = "Overflow",
       .address = "1C2A:01EE",
       .cause = "stands at column 32,764 or later (1C2A:01EE)",
       .listing = crlfLines({std::string(32763, 'A') + "."})},
      {.message = "Type mismatch",
       .address = "1C2A:01AF",
       .cause = "14.5% (1C2A:01AF)",
       .config = configWith(kColumn, "14.5%")},
      {.message = "Path/File access error",
       .address = "1C2A:01C1",
       .cause = "a directory where a file was expected (1C2A:01C1 for the listing",
       .config = configWith(kListingPath, "C:\\LISTS"),
       .prepare = [](const fs::path& b) { fs::create_directory(b / "LISTS"); }},
      {.message = "Path/File access error",
       .address = "1C2A:022D",
       .cause = "1C2A:022D for a description file",
       .prepare = [](const fs::path& b) { fs::create_directory(b / "DESC/ARCTOOL.EXD"); }},
      {.message = "Path/File access error",
       .address = "1C2A:022D",
       .cause = "a file without permission for the program (1C2A:022D)",
       .prepare =
           [](const fs::path& b) {
             writeWholeFile(b / "DESC/ARCTOOL.EXD", "old");
             fs::permissions(b / "DESC/ARCTOOL.EXD", fs::perms(0444));
           },
       .needs = Needs::kUnprivileged},
      {.message = "Path/File access error",
       .address = "1C2A:022D",
       .cause = "a description file that is a symbolic link (1C2A:022D)",
       .prepare =
           [](const fs::path& b) {
             writeWholeFile(b / "victim.txt", "keep me");
             fs::create_symlink(b / "victim.txt", b / "DESC/ARCTOOL.EXD");
           }},
      {.message = "Path/File access error",
       .address = "1C2A:022D",
       .cause = "a description file that is a FIFO or a socket (1C2A:022D)",
       .prepare = [](const fs::path& b) { ::mkfifo((b / "DESC/ARCTOOL.EXD").c_str(), 0644); }},
      // The description file is locked as another run that writes it locks it: the shell holds
      // the lock on a handle of its own, which the program inherits but does not use.
      {.message = "Permission denied",
       .address = "1C2A:022D",
       .cause = "or that another run is writing (1C2A:022D)",
       .prepare = [](const fs::path& b) { writeWholeFile(b / "DESC/ARCTOOL.EXD", "other run"); },
       .shell = "exec 9>>DESC/ARCTOOL.EXD && flock -n 9 || exit 99;"},
      // The description file is a copy of sleep, running while the program wants to write it.
      {.message = "Permission denied",
       .address = "1C2A:022D",
       .cause = "a description file that is a program being run (1C2A:022D)",
       .prepare =
           [](const fs::path& b) {
             fs::copy_file("/bin/sleep", b / "DESC/ARCTOOL.EXD");
             fs::permissions(b / "DESC/ARCTOOL.EXD", fs::perms(0755));
           },
       .running = "DESC/ARCTOOL.EXD"},
      {.message = "Too many files",
       .address = "0000:0000",
       .cause = "of 5 or less in the set-up (0000:0000)",
       .shell = "ulimit -n 5;",
       .needs = Needs::kTightLimits},
      {.message = "Too many files",
       .address = "1C2A:018B",
       .cause = "of 6 at DUSKAVE.CFG (1C2A:018B)",
       .shell = "ulimit -n 6;",
       .needs = Needs::kTightLimits},
      {.message = "Too many files",
       .address = "1C2A:022D",
       .cause = "with an open-file limit of 7 at the first description file (1C2A:022D)",
       .shell = "ulimit -n 7;",
       .needs = Needs::kTightLimits},
      {.message = "Disk full",
       .address = "1C2A:0224",
       .cause = "a file-size limit was reached",
       .shell = underFileSizeLimit(0)},
      {.message = "Disk full",
       .address = "1C2A:0182",
       .cause = "closing the last one at the end of the run (1C2A:0182)",
       .listing = oneEntry,
       .shell = underFileSizeLimit(0)},
      // A character device of a major number kept for local use, which no driver takes here:
      // its open finds no device.
      {.message = "Device I/O error",
       .address = "1C2A:022D",
       .cause = "the device node of a device that is not there (1C2A:022D)",
       .prepare =
           [](const fs::path& b) {
             ::mknod((b / "DESC/ARCTOOL.EXD").c_str(), S_IFCHR | 0666, ::makedev(240, 0));
           },
       .needs = Needs::kDeviceNode},
      {.message = "Out of memory",
       .address = "0000:0000",
       .cause = "a thread could not be made (a memory, address-space or process limit): in the "
                "set-up (0000:0000)",
       .shell = "ulimit -u 1;",
       .needs = Needs::kUnprivileged},
      {.message = "Feature removed",
       .address = "1C2A:022D",
       .cause = "PIPE: (1C2A:022D for the prefix",
       .config = configWith(kPrefix, "PIPE:")},
      {.message = "Feature removed",
       .address = "1C2A:01C1",
       .cause = "1C2A:01C1 for the listing",
       .config = configWith(kListingPath, "PIPE:")},
  };
}

// ---------------------------------------------------------------------------------------------
// The documents, as plain text per message.

std::string collapsedSpaces(const std::string& text) {
  return std::regex_replace(text, std::regex("\\s+"), " ");
}

// The lines on standard error that a document shows, for each message.
using Examples = std::map<std::string, std::vector<std::string>>;

// The README's table of messages: for each message, its row without the code marks and without
// its last cell, the example of the line on standard error, which goes into `examples`.
std::map<std::string, std::string> readmeEntries(Examples* examples = nullptr) {
  const std::string readme = readWholeFile(std::string(DUSKAVE_SOURCE_DIR) + "/README.md");
  const auto begin = readme.find("### What the messages mean\n");
  std::map<std::string, std::string> entries;
  if (begin == std::string::npos) return entries;
  std::istringstream lines(readme.substr(begin));
  std::string line;
  std::getline(lines, line);
  while (std::getline(lines, line) && (line.empty() || line[0] != '#')) {
    if (!line.starts_with("| ") || line.starts_with("| message ") || line.starts_with("|---"))
      continue;
    std::string example;
    const std::size_t last = line.rfind(" | `duskave: ");
    if (last != std::string::npos && line.ends_with("` |")) {
      example = line.substr(last + 4, line.size() - 3 - (last + 4));
      line = line.substr(0, last + 2);
    }
    std::string row = std::regex_replace(line, std::regex("`"), "");
    row = std::regex_replace(row, std::regex("\\\\\\|"), "|");
    const std::string messages = row.substr(2, line.find(" |", 2) - 2);
    std::istringstream names(messages);
    for (std::string name; std::getline(names, name, ',');) {
      name = std::regex_replace(name, std::regex("^ +| +$"), "");
      entries[name] = collapsedSpaces(row);
      if (examples && !example.empty()) (*examples)[name].push_back(example);
    }
  }
  return entries;
}

// The manual page's DIAGNOSTICS: for each message, its entry's text. Tags that stand together
// (.PD 0) share the entry that follows them. An entry's example of the line on standard error,
// a line of its own in bold that begins with "duskave: ", goes into `examples` and not into the
// entry's text.
std::map<std::string, std::string> manualEntries(Examples* examples = nullptr) {
  const std::string page = readWholeFile(std::string(DUSKAVE_SOURCE_DIR) + "/doc/duskave.1.in");
  const auto begin = page.find("\n.SH DIAGNOSTICS\n");
  std::map<std::string, std::string> entries;
  if (begin == std::string::npos) return entries;
  const std::string section = page.substr(begin, page.find("\n.SH ", begin + 1) - begin);
  const std::string tag = "\n.TP\n.B ";
  std::vector<std::string> waiting;
  for (std::size_t at = section.find(tag); at != std::string::npos;) {
    const std::size_t nameStart = at + tag.size();
    const std::size_t nameEnd = section.find('\n', nameStart);
    const std::size_t next = section.find(tag, nameEnd);
    waiting.push_back(section.substr(nameStart, nameEnd - nameStart));
    std::istringstream source(section.substr(nameEnd, next - nameEnd));
    std::string text;
    std::vector<std::string> shown;
    for (std::string line; std::getline(source, line);) {
      if (line.starts_with(".B \"duskave: ")) {
        shown.push_back(withoutEscapes(macroArguments(line.substr(3)).front()));
      } else {
        text += line + "\n";
      }
    }
    const std::string body = collapsedSpaces(roffText(text));
    if (body != " ") {
      for (const std::string& name : waiting) {
        entries[name] = body;
        if (examples && !shown.empty()) (*examples)[name] = shown;
      }
      waiting.clear();
    }
    at = next;
  }
  return entries;
}

std::string lowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The addresses an entry gives.
std::set<std::string> addressesIn(const std::string& entry) {
  std::set<std::string> addresses;
  const std::regex address("(?:1C2A|0000):[0-9A-F]{4}");
  for (std::sregex_iterator it(entry.begin(), entry.end(), address), none; it != none; ++it) {
    addresses.insert(it->str());
  }
  return addresses;
}

TEST(DocumentedMessages, BothDocumentsGiveEachCauseAndEveryAddressTheyGiveHasACase) {
  const std::map<std::string, std::string> readme = readmeEntries();
  const std::map<std::string, std::string> manual = manualEntries();
  ASSERT_FALSE(readme.empty()) << "no table of messages in the README";
  ASSERT_FALSE(manual.empty()) << "no DIAGNOSTICS in the manual page";
  Examples shown;
  readmeEntries(&shown);
  for (const auto& [message, entry] : readme) {
    EXPECT_EQ(shown[message].size(), 1u)
        << "README: " << message << " shows no line on standard error";
  }
  std::map<std::string, std::set<std::string>> provoked;  // message: addresses
  for (const Case& c : documentedCases()) {
    SCOPED_TRACE(c.message + " at " + c.address + ": " + c.cause);
    provoked[c.message].insert(c.address);
    for (const auto* document : {&readme, &manual}) {
      const auto entry = document->find(c.message);
      ASSERT_NE(entry, document->end()) << (document == &readme ? "README" : "manual page");
      EXPECT_NE(lowerCase(entry->second).find(lowerCase(c.cause)), std::string::npos)
          << entry->second;
      EXPECT_TRUE(addressesIn(entry->second).contains(c.address)) << entry->second;
    }
  }
  for (const auto* document : {&readme, &manual}) {
    for (const auto& [message, entry] : *document) {
      for (const std::string& address : addressesIn(entry)) {
        EXPECT_TRUE(provoked[message].contains(address))
            << (document == &readme ? "README: " : "manual page: ") << message << " at " << address
            << " has no case";
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The runs.

// Whether this build of the program can run under a limit on handles: the sanitizers' checks
// take handles of their own.
constexpr bool kTightLimitsWork =
#if defined(__SANITIZE_ADDRESS__)
    false;
#else
    true;
#endif

// "message at address" of the report line that ends the output, or what the output ends with.
std::string reportAtEnd(const std::string& output) {
  static const std::regex kReport(
      "\r\n([^\r\n]*) in module DUSKAVE  at address ([0-9A-F]{4}:[0-9A-F]{4})\r\n$");
  std::smatch match;
  if (std::regex_search(output, match, kReport)) return match[1].str() + " at " + match[2].str();
  return "no report; the output ends with: " +
         output.substr(output.size() > 120 ? output.size() - 120 : 0);
}

// The report line a pane shows, as "message at address". The pane's rows are read run
// together, so that a report that a narrow window wraps reads as one line.
std::string reportShown(const TmuxScreen& pane) {
  std::string shown;
  for (const auto& row : pane.capture()) {
    for (const ShownCell& cell : row) shown += cell.glyph;
  }
  static const std::regex kReport(
      "([A-Za-z/-]+(?: [A-Za-z/-]+)*) in module DUSKAVE  at address ([0-9A-F]{4}:[0-9A-F]{4})");
  std::smatch match;
  if (std::regex_search(shown, match, kReport)) return match[1].str() + " at " + match[2].str();
  return "no report on the screen:\n" + pane.captureText();
}

// The board's description files and what each holds.
std::map<std::string, std::string> descriptionFiles(const fs::path& board) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(board / "DESC")) {
    files[entry.path().filename().string()] = readWholeFile(entry.path());
  }
  return files;
}

// The command that runs `shell` and then the program as the user nobody, for a root that
// passes every permission and process limit; empty when nobody cannot run the program here.
std::vector<std::string> asNobody() {
  if (::geteuid() != 0) return {};
  const std::vector<std::string> prefix = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                           "--clear-groups"};
  const std::string probe = "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups test -x " +
                            shellQuoted(programPath()) + " 2>/dev/null";
  if (std::system(probe.c_str()) != 0) return {"unavailable"};
  return prefix;
}

// Opens the board's directories to everyone and lets everyone read its files, for nobody.
void openToEveryone(const fs::path& board) {
  fs::permissions(board, fs::perms::all, fs::perm_options::add);
  for (const auto& entry : fs::recursive_directory_iterator(board)) {
    if (entry.is_symlink()) continue;
    fs::permissions(entry.path(),
                    entry.is_directory()
                        ? fs::perms::all
                        : fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
                    fs::perm_options::add);
  }
}

// The program at `path` started with the argument 60 (a copy of sleep), once it runs; nothing
// when it cannot be run there (a file system mounted noexec).
std::optional<pid_t> startedBeside(const fs::path& path) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const std::string program = path.string();
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("60"), nullptr};
    ::execv(program.c_str(), argv);
    ::_exit(127);
  }
  std::this_thread::sleep_for(100ms);
  if (pid < 0 || ::waitpid(pid, nullptr, WNOHANG) != 0) return std::nullopt;
  return pid;
}

TEST(DocumentedMessages, EveryCauseEndsTheRunWithItsMessageAtItsAddress) {
  const std::vector<Case> cases = documentedCases();
  const std::vector<std::string> nobody = asNobody();
  std::vector<std::unique_ptr<TempDirectory>> boards;
  std::vector<std::unique_ptr<StartedRun>> runs(cases.size());
  std::vector<std::unique_ptr<TmuxScreen>> panes(cases.size());
  std::vector<std::map<std::string, std::string>> filesBefore(cases.size());
  std::vector<std::string> skipped;
  std::vector<pid_t> beside;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    boards.push_back(std::make_unique<TempDirectory>());
    const fs::path board = boards.back()->path();
    if (c.needs == Needs::kTightLimits && !kTightLimitsWork) {
      skipped.push_back(c.message + " at " + c.address + " (handle limits under the sanitizers)");
      continue;
    }
    if (c.needs == Needs::kUnprivileged && nobody == std::vector<std::string>{"unavailable"}) {
      skipped.push_back(c.message + " at " + c.address +
                        " (nobody cannot run the program here: setpriv missing, or the build "
                        "directory closed to others)");
      continue;
    }
    if (c.shell.starts_with("ulimit -u") && runsUnderEmulator()) {
      skipped.push_back(c.message + " at " + c.address +
                        " (under qemu-user the process limit binds the emulator's own threads)");
      continue;
    }
    writeWholeFile(board / "DUSKAVE.CFG", configBytes(c.config));
    writeWholeFile(board / "LIST.LST", c.listing);
    fs::create_directory(board / "DESC");
    if (c.prepare) c.prepare(board);
    if (c.needs == Needs::kDeviceNode && !fs::is_character_file(board / "DESC/ARCTOOL.EXD")) {
      skipped.push_back(c.message + " at " + c.address + " (no device node can be made here)");
      continue;
    }
    if (!c.running.empty()) {
      const std::optional<pid_t> pid = startedBeside(board / c.running);
      if (!pid) {
        skipped.push_back(c.message + " at " + c.address + " (" + c.running +
                          " cannot be run from the temporary directory)");
        continue;
      }
      beside.push_back(*pid);
    }
    if (c.windowRows > 0) {
      filesBefore[i] = descriptionFiles(board);
      // In a subshell, so that the pane's script records the status where it stands.
      panes[i] =
          std::make_unique<TmuxScreen>("(cd " + shellQuoted(board.string()) +
                                           " && DUSKAVE_DRIVES=C=" + shellQuoted(board.string()) +
                                           " exec " + shellQuoted(programPath()) + " 2>" +
                                           shellQuoted((board / "stderr.txt").string()) + ")",
                                       c.windowColumns, c.windowRows);
      continue;
    }
    std::vector<std::string> prefix;
    if (c.needs == Needs::kUnprivileged && !nobody.empty()) {
      openToEveryone(board);
      prefix = nobody;
    }
    runs[i] = std::make_unique<StartedRun>(board, false, c.shell, prefix);
  }
  // What each case printed on standard error, with the board's path as the documents give it.
  std::vector<std::optional<std::string>> printed(cases.size());
  auto asDocumented = [](std::string errors, const std::string& board) {
    for (std::size_t at = 0; (at = errors.find(board, at)) != std::string::npos;) {
      errors.replace(at, board.size(), kDocumentedBoard);
      at += kDocumentedBoard.size();
    }
    return errors;
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.message + " at " + c.address + ": " + c.cause);
    const std::string expected = c.message + " at " + c.address;
    const std::string board = boards[i]->path().string();
    if (runs[i]) {
      const std::optional<int> status = runs[i]->waitForEnd(60s);
      ASSERT_TRUE(status.has_value()) << "the run did not end";
      EXPECT_EQ(*status, 255);
      EXPECT_EQ(reportAtEnd(runs[i]->output()), expected);
      printed[i] = asDocumented(runs[i]->errors(), board);
    } else if (panes[i]) {
      TmuxScreen& pane = *panes[i];
      ASSERT_TRUE(pane.waitForText("Hit any key", 20s)) << pane.captureText();
      EXPECT_EQ(reportShown(pane), expected);
      std::optional<int> status;
      for (int key = 0; key < 10 && !status; ++key) {
        pane.sendKeys("x");
        status = pane.waitForExit(1s);
      }
      EXPECT_EQ(status, 255);
      // A window too small for the run fails before it touches a file.
      EXPECT_EQ(descriptionFiles(boards[i]->path()), filesBefore[i]);
      printed[i] = asDocumented(readWholeFile(boards[i]->path() / "stderr.txt"), board);
    }
  }
  // The line each document shows for a message is the one that a case of it printed. No run
  // runs out of memory for a text at will: that message's line is held by the unit tests of
  // the diagnostics.
  Examples shown;
  readmeEntries(&shown);
  Examples shownByManual;
  manualEntries(&shownByManual);
  for (auto& [message, lines] : shownByManual) {
    shown[message].insert(shown[message].end(), lines.begin(), lines.end());
  }
  for (const auto& [message, lines] : shown) {
    if (message == "Out of string space") continue;
    std::set<std::string> printedLines;
    for (std::size_t i = 0; i < cases.size(); ++i) {
      if (cases[i].message == message && printed[i]) printedLines.insert(*printed[i]);
    }
    if (printedLines.empty()) {
      skipped.push_back("the line shown for " + message + " (none of its cases ran)");
      continue;
    }
    for (const std::string& line : lines) {
      std::string all;
      for (const std::string& p : printedLines) all += "\n  " + p;
      EXPECT_TRUE(printedLines.contains(line + "\n"))
          << message << ": the documents show\n  " << line << "\nthe cases printed" << all;
    }
  }
  for (const pid_t pid : beside) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  if (!skipped.empty()) {
    std::string reasons;
    for (const std::string& s : skipped) reasons += "\n  " + s;
    GTEST_SKIP() << "cases not run here:" << reasons;
  }
}

}  // namespace
}  // namespace duskave::testing
