/*
 * Answers a command line that only asks for information, and leaves any other to the caller as an
 * empty optional.
 */
#include "app/command_line.h"

namespace duskave {

namespace {

constexpr std::string_view kUsageText =
    "Usage: duskave\n"
    "Turns a plain-text file listing into one extended-description file for each\n"
    "file it lists.\n"
    "\n"
    "Run it in the board directory: it reads DUSKAVE.CFG in the current directory,\n"
    "which names the board, the description directory, the listing and the\n"
    "description column, and writes a description file for every entry of the\n"
    "listing. It takes no options, and any other arguments are ignored.\n"
    "\n"
    "  duskave --help      this text (also -h)\n"
    "  duskave --version   the name and the version\n"
    "\n"
    "Environment:\n"
    "  DUSKAVE_DRIVES  maps drive letters to directories, as in\n"
    "                  'C=/srv/bbs;D=/srv/cdrom'; when it is not set, C: is / and\n"
    "                  is the only drive\n"
    "  TERM            the terminal; dumb, empty or unset: no screen is drawn\n"
    "  NO_COLOR        set and not empty: the screen is drawn without colours\n"
    "\n"
    "What went wrong in a run, and the silent traps of its listing, are told on\n"
    "standard error once it has ended. See man duskave.\n";

}  // namespace

const std::string_view kUsage = kUsageText;

// The views returned point at text that outlives the call, so the caller has nothing to free.
std::optional<std::string_view> commandLineAnswer(int argc, const char* const* argv) {
  // argc counts the program name, so 2 means exactly one argument, and argv[1] is read only then.
  // With "--help extra" argc is 3 and the result is empty.
  if (argc != 2) return std::nullopt;
  // As a view, the argument is compared by its characters; == on two char pointers would compare
  // addresses.
  const std::string_view argument = argv[1];
  if (argument == "--help" || argument == "-h") return kUsage;
  if (argument == "--version") return kVersionLine;
  // An unknown option gives the same result as no argument, in line with the usage text.
  return std::nullopt;
}

}  // namespace duskave
