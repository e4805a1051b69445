/*
 * Turns an error code, the call site that met it and the run's notes into one line of text, or the
 * notes' tallies into warning lines. A Composer is made for one call: error() picks a branch by
 * call site, which sets a place and a detail, while helper methods push hints into a shared list
 * that is joined on at the end. Paths go from their DOS form through the locator to a Linux path,
 * then are shortened against the working directory. The two noexcept functions bypass the Composer
 * and write into a fixed store, so they still work when memory has run out.
 */
#include "app/diagnostics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/call_site.h"
#include "base/ascii.h"

namespace duskave {

namespace {

constexpr std::string_view kProgram = "duskave: ";
constexpr std::string_view kConfigName = "DUSKAVE.CFG";

using Reason = PathRefusal::Reason;

// A text as the line shows it: bytes outside printable ASCII as \xHH, so that a code page 437
// name, a byte-order mark or a control character stays visible and the line stays one line.
std::string shown(std::string_view text) {
  // The reserve covers plain text only; an escaped byte takes four characters and may make the
  // string grow.
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Where char is signed, byte 81h would reach the format as a negative int and print as
    // FFFFFF81, which the small buffer would cut to \xFF.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      out += c;
    } else {
      // Exactly a backslash, an x, two digits and the terminator: a tab becomes \x09. A backslash
      // in the text is itself printable and passes unchanged, so DOS paths stay readable.
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    }
  }
  return out;
}

std::string quoted(std::string_view text) { return "\"" + shown(text) + "\""; }

// A noted path, with "..." where it was cut.
template <std::size_t N>
std::string shownPath(const NotedText<N>& path) {
  return shown(path.view()) + (path.cut() ? "..." : "");
}

// A text in single quotes for the shell.
std::string shellQuoted(std::string_view text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so the quoting is closed, an escaped quote
      // added and the quoting opened again: it's becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// Only exactly 1 takes the singular, so 0 would read "0 lines".
std::string counted(std::uint32_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// The calls that write a line of a description file, and the checks of channel 2 before them.
bool writes(CallSite site) {
  // error() asks this last in its branch for the listing's lines, once the more exact causes are
  // ruled out. A site left out of the list gets no detail about a failed write.
  switch (site) {
    case CallSite::kConvHeader1Check:
    case CallSite::kConvHeader1Write:
    case CallSite::kConvHeader2Check:
    case CallSite::kConvHeader2Write:
    case CallSite::kConvHeader3Check:
    case CallSite::kConvHeader3Write:
    case CallSite::kConvHeader4Check:
    case CallSite::kConvHeader4Write:
    case CallSite::kConvEntryDescCheck:
    case CallSite::kConvEntryDescWrite:
    case CallSite::kConvContDescCheck:
    case CallSite::kConvContDescWrite:
      return true;
    default:
      return false;
  }
}

// What the lines are made of, for one run.
class Composer {
 public:
  // Both members are references, so the sources and the notes in them must outlive the Composer.
  explicit Composer(const DiagnosticSources& sources) : notes_(sources.notes), sources_(sources) {}

  // Meant for one call per Composer: hints_ only grows, so a second call would repeat the hints of
  // the first.
  std::string error(ErrorCode code, CallSite site);
  std::string warnings();

 private:
  // A host path, relative to the working directory when it lies inside it.
  std::string relative(const std::string& hostPath) const {
    // With /home/u/bbs as the working directory, /home/u/bbs/A.TXT becomes A.TXT. The character
    // after the match must be a slash, or /home/u/bbs2/A.TXT would be taken for a path inside it.
    const std::string& here = sources_.origin.workingDirectory;
    if (here.empty()) return shown(hostPath);
    if (hostPath == here) return ".";
    // The root already ends in its slash, so the general test below would look for the slash one
    // character too late. The path must not be empty here; linuxPath() and missingDirectory() see
    // to that.
    if (here == "/") return shown(hostPath.substr(1));
    if (hostPath.size() > here.size() && hostPath.compare(0, here.size(), here) == 0 &&
        hostPath[here.size()] == '/') {
      return shown(hostPath.substr(here.size() + 1));
    }
    return shown(hostPath);
  }
  // The Linux path of a full path, as far as the run found its directories; "" when its drive
  // is not known.
  std::string linuxPath(std::string_view fullPath) const {
    if (fullPath.empty()) return "";
    const HostPlace place = sources_.locator.hostPlace(fullPath);
    return place.path.empty() ? std::string() : relative(place.path);
  }

  std::string configPlace(std::uint32_t line) const;
  std::string listingPlace(std::uint32_t line) const;
  std::string descriptionPath() const;

  std::string screenDetail(ErrorCode code, int row, int column) const;
  // Not const, because it may add a hint besides returning its text.
  std::string configDetail(ErrorCode code, int item);
  std::string openDetail(ErrorCode code, std::string_view what);
  std::string refusalDetail() const;
  std::string driveDetail(char drive) const;
  std::string mapping() const;
  std::string missingDirectory() const;
  std::string writeDetail(ErrorCode code, std::string_view what, std::string_view when) const;
  std::string columnDetail(ErrorCode code) const;

  void mappingHint(ErrorCode code);
  void shapedNameHint(ErrorCode code);
  void descriptionNameHint(ErrorCode code);
  void listingHints();
  void configHints();
  void hint(std::string text) { hints_.push_back(std::move(text)); }

  const RunNotes& notes_;
  const DiagnosticSources& sources_;
  // In the order the helpers were called, which is the order in which error() appends them, each
  // after "; ".
  std::vector<std::string> hints_;
};

std::string Composer::configPlace(std::uint32_t line) const {
  std::string place = linuxPath(notes_.configFullPath.view());
  if (place.empty()) place = kConfigName;
  if (line != 0) place += ":" + std::to_string(line);
  return place;
}

std::string Composer::listingPlace(std::uint32_t line) const {
  std::string place = linuxPath(notes_.listingFullPath.view());
  // Without a known drive the listing is named as its path was noted, in its DOS form.
  if (place.empty()) place = shownPath(notes_.listingPath);
  if (line != 0) place += ":" + std::to_string(line);
  return place;
}

// The description file a failed write-out or close was for, or the one open at the error.
std::string Composer::descriptionPath() const {
  // The failed channel comes first, since the file that could not be written out need not be the
  // one that is open. If neither path has a Linux form, the DOS path is shown instead of nothing.
  const std::string_view full = notes_.failedChannelPath.empty() ? notes_.openDescriptionPath.view()
                                                                 : notes_.failedChannelPath.view();
  std::string path = linuxPath(full);
  return path.empty() ? shown(full) : path;
}

// The drives as DUSKAVE_DRIVES maps them, or the one drive there is without it.
std::string Composer::mapping() const {
  const std::optional<std::string>& setting = sources_.origin.driveSetting;
  // Unset and set to nothing are different cases: an empty value is still shown, as
  // DUSKAVE_DRIVES=''.
  if (!setting) return "DUSKAVE_DRIVES is not set: the only drive is C:, which is /";
  return "DUSKAVE_DRIVES=" + shellQuoted(*setting);
}

// What is wrong with a drive: not a letter, not there, or no current directory to go from.
std::string Composer::driveDetail(char drive) const {
  const std::optional<std::string>& setting = sources_.origin.driveSetting;
  // Asking for the bare drive, such as "D:", gives its root. An empty root means that the drive is
  // not mapped; one that is mapped and still got here is reported as out of reach.
  const std::string root = sources_.locator.hostPlace(std::string{drive, ':'}).path;
  const std::string name = std::string{drive, ':'};
  if (!root.empty()) return "drive " + name + " is " + shown(root) + ", which cannot be reached";
  if (!setting) {
    return "drive " + name +
           " is not mapped: without DUSKAVE_DRIVES the only drive is C:, which is /";
  }
  return "drive " + name + " is not mapped: DUSKAVE_DRIVES=" + shellQuoted(*setting) +
         " maps only the drives it names";
}

// Why the resolution refused the path of the failed open, with the name at fault.
std::string Composer::refusalDetail() const {
  const std::string_view path = notes_.openPath.view();
  const PathRefusal& refusal = notes_.refusal;
  // The name that holds the character at fault, from the separator before it to the one after.
  auto name = [&]() {
    // The noted path may have been cut, so an offset beyond its end is drawn back to the end and
    // the last name is blamed.
    std::size_t at = std::min(refusal.at, path.size());
    std::size_t start = at;
    // The drive is not part of a name: in C:AB*.TXT with the fault at 4, the walk back stops at 2
    // and the name is AB*.TXT.
    const std::size_t first = path.size() >= 2 && path[1] == ':' ? 2 : 0;
    while (start > first && !isSeparator(path[start - 1])) --start;
    // If the offset lies on a separator, this loop stops at once and the name is the one before
    // it.
    std::size_t end = at;
    while (end < path.size() && !isSeparator(path[end])) ++end;
    return quoted(path.substr(start, end - start));
  };
  switch (refusal.reason) {
    case Reason::kDriveNotALetter:
      return quoted(path.substr(0, 2)) + " names no drive: a drive is a letter";
    case Reason::kDriveMissing: {
      const char drive = path.size() >= 2 && path[1] == ':' ? toUpperAscii(path[0]) : 'C';
      // A path without a drive is on the current drive, which is C: when the working directory
      // lies under no drive's root.
      return driveDetail(drive);
    }
    case Reason::kNoCurrentDirectory:
      return "the working directory " + shown(sources_.origin.workingDirectory) +
             " lies under no drive's root, so a relative path has no directory to start from (" +
             mapping() + ")";
    case Reason::kTooLong:
      return "its full path would pass 129 characters";
    case Reason::kForbiddenCharacter: {
      // An offset past the noted text reads as 00h, not as a byte outside the view.
      const auto c = static_cast<unsigned char>(refusal.at < path.size() ? path[refusal.at] : 0);
      // Room for the longest text the compiler can see: two digits of a byte and the tab's note.
      char character[40];
      // A control character would be invisible or break the line, so its code is given: a tab
      // reads "the control character 09h (a tab)".
      if (c < 0x20) {
        std::snprintf(character, sizeof character, "the control character %02Xh%s",
                      static_cast<unsigned>(c), c == '\t' ? " (a tab)" : "");
      } else {
        std::snprintf(character, sizeof character, "\"%c\"", c);
      }
      return "the name " + name() + " holds " + character + ", which no name may hold";
    }
    case Reason::kNameTooLong:
      return "the name " + name() + " has more than 8 characters before its \".\"";
    case Reason::kSecondDot:
      return "the name " + name() + " holds a second \".\"";
    case Reason::kLeadingDot:
      return "the name " + name() + " begins with \".\"";
    case Reason::kAboveRoot:
      return "\"..\" leads above the drive's root";
    case Reason::kWildcard:
      return "the name " + name() + " holds a wildcard (\"*\" or \"?\")";
    case Reason::kNone:
      break;
  }
  return "";
}

// The first directory of the failed open's full path that the run did not find.
std::string Composer::missingDirectory() const {
  // The locator's found is the length of the part of the path that exists. For /srv/bbs/OUT/A.TXT
  // with found 8, the search starts at 9, meets the next slash at 12 and yields /srv/bbs/OUT.
  const HostPlace place = sources_.locator.hostPlace(notes_.openFullPath.view());
  std::size_t from = place.found;
  // Steps over the slash that ends the found part; otherwise the search would stop on it and name
  // a directory that does exist.
  if (from < place.path.size() && place.path[from] == '/') ++from;
  const std::size_t slash = place.path.find('/', from);
  // With no further slash only the file's own name is left, so no directory can be named, and the
  // caller falls back to a more general wording.
  if (place.path.empty() || slash == std::string::npos) return "";
  return relative(place.path.substr(0, slash));
}

// What went wrong with the open of `what` ("the listing", "the description file"; "" for
// DUSKAVE.CFG, which is always the working directory's).
std::string Composer::openDetail(ErrorCode code, std::string_view what) {
  std::string head;
  if (what.empty()) {
    head = "DUSKAVE.CFG in the working directory " + shown(sources_.origin.workingDirectory);
  } else {
    head = std::string(what) + " " + shownPath(notes_.openPath);
  }
  switch (code) {
    case kBadFileName:
    case kDeviceUnavailable:
      // A refused path has no host file to speak of, so this returns before the Linux path is
      // added. Without a refusal the same two codes go on to the second switch.
      if (notes_.refusal.reason != Reason::kNone) return head + ": " + refusalDetail();
      break;
    case kFeatureRemoved:
      return head + " names a device this program does not have";
    default:
      break;
  }
  // For DUSKAVE.CFG the head already holds the working directory, so its Linux path is not looked
  // up as well.
  const std::string hostPath = what.empty() ? "" : linuxPath(notes_.openFullPath.view());
  if (!hostPath.empty()) head += " is " + hostPath;
  switch (code) {
    case kFileNotFound:
      return head + ", which does not exist";
    case kPathNotFound: {
      const std::string missing = missingDirectory();
      // Reached when missingDirectory() could not single one out.
      if (missing.empty()) return head + ", and a directory of it is missing or is a file";
      return head + ", and the directory " + missing + " does not exist (or is a file)";
    }
    case kPathFileAccessError:
      // The direction of the open decides which causes can be named: a symbolic link or a FIFO,
      // for one, is mentioned only for output.
      return head + (notes_.openForOutput
                         ? ", which is a directory, a symbolic link, a FIFO or a socket, or a "
                           "file that may not be written"
                         : ", which is a directory or a file that may not be read");
    case kPermissionDenied:
      return head +
             ", which another run or program holds locked, or is a program being run, or is on "
             "a read-only medium";
    case kTooManyFiles:
      return head + (notes_.openForOutput
                         ? ": no file handle is left, or its directory takes no more entries"
                         : ": no file handle is left");
    case kDeviceIoError:
      return head + (notes_.openForOutput
                         ? ": it is a device that is not there, or the host reported an I/O "
                           "error"
                         : ": the host reported an I/O error");
    case kFileAlreadyOpen:
      return head + ", which is the listing itself";
    case kDeviceUnavailable:
      return head + ": the device is not there";
    case kOutOfMemory:
      return head + ": no memory for its channel";
    default:
      return head;
  }
}

// How the drive of the failed open's path is mapped, for a path that names a drive.
void Composer::mappingHint(ErrorCode code) {
  // A wrong drive mapping shows up as a file or directory that is not found; for other codes the
  // hint would lead astray.
  if (code != kFileNotFound && code != kPathNotFound) return;
  const std::string_view path = notes_.openPath.view();
  if (path.size() < 2 || path[1] != ':') return;
  const char drive = toUpperAscii(path[0]);
  const std::string name = std::string{drive, ':'};
  const std::string root = sources_.locator.hostPlace(name).path;
  // An unmapped drive has no root to report.
  if (root.empty()) return;
  const std::optional<std::string>& setting = sources_.origin.driveSetting;
  if (!setting) {
    std::string text =
        "drive " + name + " is " + shown(root) + " because DUSKAVE_DRIVES is not set";
    const std::string& here = sources_.origin.workingDirectory;
    if (!here.empty()) {
      // For drive C and /home/u/bbs this suggests DUSKAVE_DRIVES='C=/home/u/bbs'. The value goes
      // through shellQuoted(), so that spaces or quotes in the directory survive being pasted into
      // a shell.
      text += " (DUSKAVE_DRIVES=" + shellQuoted(std::string{drive} + "=" + here) + " makes " +
              name + "\\ the working directory)";
    }
    hint(text);
    return;
  }
  hint("drive " + name + " is " + shown(root) + ", as DUSKAVE_DRIVES=" + shellQuoted(*setting) +
       " maps it");
}

// A last name that the 8.3 shape changed, for a file that was not found under it.
void Composer::shapedNameHint(ErrorCode code) {
  if (code != kFileNotFound) return;
  const std::string_view path = notes_.openPath.view();
  const std::string_view full = notes_.openFullPath.view();
  // A colon ends the walk back too, so that C:LIST.TXT gives LIST.TXT and not the drive with it.
  std::size_t typedStart = path.size();
  while (typedStart > 0 && !isSeparator(path[typedStart - 1]) && path[typedStart - 1] != ':') {
    --typedStart;
  }
  std::size_t fullStart = full.size();
  while (fullStart > 0 && !isSeparator(full[fullStart - 1])) --fullStart;
  std::string typedName(path.substr(typedStart));
  // Compared in upper case, so that letter case alone brings no hint: files.txt against FILES.TXT
  // is silent, while FILES.LIST against FILES.LIS is reported.
  for (char& c : typedName) c = toUpperAscii(c);
  const std::string_view fullName = full.substr(fullStart);
  // An empty full path means there is no shaped name to compare. A cut path has lost its end, so
  // its last name would differ for that reason alone.
  if (full.empty() || notes_.openPath.cut() || typedName == fullName) return;
  hint("the name " + quoted(path.substr(typedStart)) + " is looked for as " + shown(fullName) +
       " (8 characters, and 3 after the \".\")");
}

// The part of the description file's path that the entry line gave: its text up to its first
// ".".
void Composer::descriptionNameHint(ErrorCode code) {
  const std::string_view path = notes_.openPath.view();
  const std::string_view prefix = notes_.descriptionPrefix.view();
  // The path is taken apart as prefix, name and three characters of extension. A cut text would
  // not line up, and a path shorter than prefix plus 3 would make the unsigned length below wrap
  // round.
  if (notes_.openPath.cut() || notes_.descriptionPrefix.cut() || !path.starts_with(prefix) ||
      path.size() < prefix.size() + 3) {
    return;
  }
  const std::string_view name = path.substr(prefix.size(), path.size() - prefix.size() - 3);
  const std::string place = "(DUSKAVE.CFG line " + std::to_string(notes_.itemLines[1]) + ")";
  // A name without a separator adds no directory of its own, so the missing one must come from the
  // prefix. A name such as A/B falls through to the last hint, which quotes the entry line's text.
  if (code == kPathNotFound && name.find_first_of("\\/") == std::string_view::npos) {
    hint("create that directory, or mend the description prefix " + quoted(prefix) + " " + place);
    return;
  }
  // A fault before the end of the prefix belongs to DUSKAVE.CFG and not to the listing. A path
  // that is too long is left out, since its length is at fault and no single character is.
  if (code == kBadFileName && notes_.refusal.reason != Reason::kTooLong &&
      notes_.refusal.at < prefix.size()) {
    hint("the name at fault is part of the description prefix " + quoted(prefix) + " " + place);
    return;
  }
  if (code == kPathNotFound || code == kBadFileName || code == kFileAlreadyOpen) {
    hint("the line's text up to its first \".\", " + quoted(name) +
         ", names the file after the description prefix " + quoted(prefix) + " " + place);
  }
}

// The listing's LF line ends, and a byte-order mark before its first line.
void Composer::listingHints() {
  if (notes_.inputLineFeeds.lines > 0) {
    hint("the listing has LF line ends (line " + std::to_string(notes_.inputLineFeeds.first) +
         " holds LF characters), and an LF ends no line: give it CR LF line ends");
  }
  if (notes_.line == 1 && notes_.listingMark.lines > 0) {
    hint("the listing begins with a byte-order mark (EF BB BF), which is part of line 1");
  }
}

void Composer::configHints() {
  // The same tally that listingHints() reads, here speaking of DUSKAVE.CFG. configDetail() drops
  // its hint about the four items when this one applies, so the two do not appear together.
  if (notes_.inputLineFeeds.lines > 0) {
    hint("DUSKAVE.CFG has LF line ends, and an LF ends no item: give it CR LF line ends");
  }
}

std::string Composer::screenDetail(ErrorCode code, int row, int column) const {
  // Only this code is read as a position outside the window; for others the window's size would
  // explain nothing.
  if (code != kIllegalFunctionCall) return "";
  std::string text = "the window is " + std::to_string(sources_.windowWidth) + " x " +
                     std::to_string(sources_.windowHeight);
  // The row is tried first and the column is blamed by elimination. For row 15 and column 30, a
  // window of 80 x 12 fails on the row, and one of 20 x 25 on the column.
  if (row > sources_.windowHeight) {
    text += ", and row " + std::to_string(row) + " does not fit";
  } else {
    text += ", and column " + std::to_string(column) + " does not fit";
  }
  return text + "; the screen is meant for a window of 80 x 25";
}

std::string Composer::configDetail(ErrorCode code, int item) {
  // Indexed by item, which must be 0 to 3; the text counts from 1, so item 2 reads "the listing
  // path (item 3)". The order must match that of the reading call sites, from which error()
  // derives the index.
  static constexpr std::string_view kItems[4] = {"the compliments name", "the description prefix",
                                                 "the listing path", "the description column"};
  const std::string name = std::string(kItems[item]) + " (item " + std::to_string(item + 1) + ")";
  switch (code) {
    case kInputPastEndOfFile:
      if (notes_.inputLineFeeds.lines == 0) {
        hint("DUSKAVE.CFG holds four items, one to a line (or separated by commas)");
      }
      return name + " is missing: the file ends before it";
    case kIllegalFunctionCall:
      return name + " is longer than 32,766 characters";
    case kOutOfStringSpace:
      return "no memory left for " + name;
    case kOverflow:
      return name + " is a number too large to hold";
    case kTypeMismatch:
      return name + " carries a type suffix (%, & or @) that its value does not fit";
    default:
      return "reading " + name + " failed";
  }
}

// What a description line's column gave when it was rounded.
std::string Composer::columnDetail(ErrorCode code) const {
  char column[32];
  // Prints the column without needless digits: 40 stays 40, and 40.5 stays 40.5.
  std::snprintf(column, sizeof column, "%g", static_cast<double>(notes_.descriptionColumn));
  const std::string place = " (DUSKAVE.CFG line " + std::to_string(notes_.itemLines[3]) + ")";
  if (code == kIllegalFunctionCall) {
    char rounded[32];
    // In the default rounding mode halves go to the even neighbour, so 0.5 rounds to 0 and is
    // refused, while 1.5 rounds to 2 and would do.
    std::snprintf(rounded, sizeof rounded, "%g",
                  static_cast<double>(std::nearbyint(notes_.descriptionColumn)));
    return "the description column " + std::string(column) + place + " rounds to " + rounded +
           ", and a column begins at 1";
  }
  // The caller passes one other code, kOverflow, where the value did not fit a 16-bit integer when
  // it was rounded.
  return "the description column " + std::string(column) + place +
         " lies outside -32,768 to 32,767";
}

// "writing `what` ... `when` failed", with why when the host said it.
std::string Composer::writeDetail(ErrorCode code, std::string_view what,
                                  std::string_view when) const {
  std::string text =
      "writing " + std::string(what) + " " + descriptionPath() + std::string(when) + " failed";
  switch (code) {
    case kDiskFull:
      return text +
             ": the disk took fewer bytes than were written, and the file holds what was "
             "written before";
    case kPermissionDenied:
      return text + ": the file is locked, or the medium read-only";
    case kPathFileAccessError:
      return text + ": the host refused it";
    case kDeviceIoError:
      return text + ": the host reported an I/O error, or a device took nothing";
    default:
      return text;
  }
}

std::string Composer::error(ErrorCode code, CallSite site) {
  // Sites are compared by number, so the ranges below rest on the order of the CallSite
  // enumerators. One inserted or moved there can fall into another branch here, or shift a row or
  // an item number derived from it.
  const auto at = static_cast<int>(site);
  auto within = [at](CallSite first, CallSite last) {
    return at >= static_cast<int>(first) && at <= static_cast<int>(last);
  };
  std::string place;
  std::string detail;
  if (within(CallSite::kBannerLocateFirst, CallSite::kBannerLocateLast)) {
    // The banner's first call is on row 4 and each following site one row lower, so the third is
    // on row 6, in column 1 throughout.
    detail = screenDetail(code, at - static_cast<int>(CallSite::kBannerLocateFirst) + 4, 1);
  } else if (site == CallSite::kConvProgressLocate1 || site == CallSite::kConvProgressLocate2 ||
             site == CallSite::kConvProgressLocate3 || site == CallSite::kConvProgressLocate4) {
    // At an entry line; the window may also be looked at before the listing is read.
    if (notes_.line > 0) place = listingPlace(notes_.line);
    // The four progress calls share row 15; the first starts at column 1 and the others at column
    // 30.
    detail = screenDetail(code, 15, site == CallSite::kConvProgressLocate1 ? 1 : 30);
  } else if (within(CallSite::kRunPlayOpening, CallSite::kRunPlayOpening) ||
             within(CallSite::kRunPlayClosingA, CallSite::kRunPlayClosingB)) {
    if (code == kOutOfMemory) detail = "no thread or memory for the tunes' clock";
  } else if (site == CallSite::kRunEnd) {
    detail = writeDetail(code, "out the last description file", " at the end of the run");
  } else if (site == CallSite::kConfigOpen) {
    place = configPlace(0);
    if (code == kFileNotFound) {
      detail = "there is no DUSKAVE.CFG in the working directory " +
               shown(sources_.origin.workingDirectory);
      hint("run duskave in the board directory, the one that holds DUSKAVE.CFG");
    } else if (code == kDeviceUnavailable && notes_.refusal.reason != Reason::kNone) {
      // Given without the head from openDetail(), because a refusal such as kNoCurrentDirectory
      // names the working directory itself.
      detail = refusalDetail();
    } else {
      detail = openDetail(code, "");
    }
  } else if (within(CallSite::kConfigReadCompliments, CallSite::kConfigReadColumn)) {
    // The reading sites follow the items in order, so the distance from the first is the item's
    // index, for itemLines as well as for the names in configDetail().
    const int item = at - static_cast<int>(CallSite::kConfigReadCompliments);
    place = configPlace(notes_.itemLines[static_cast<std::size_t>(item)]);
    detail = configDetail(code, item);
    configHints();
  } else if (site == CallSite::kConfigClose) {
    place = configPlace(0);
    detail = "closing DUSKAVE.CFG failed";
  } else if (site == CallSite::kConvOpenListing) {
    // The listing could not be opened, so the place is the line of DUSKAVE.CFG that gave its path.
    place = configPlace(notes_.itemLines[2]);
    if (code == kBadFileNameOrNumber) {
      detail = "the listing path (item 3) is empty";
    } else {
      detail = openDetail(code, "the listing");
      mappingHint(code);
      shapedNameHint(code);
    }
  } else if (site == CallSite::kConvReadLine || site == CallSite::kConvAtEnd) {
    place = listingPlace(notes_.line);
    if (code == kInputPastEndOfFile) {
      detail = "the listing holds no line: it is empty, or begins with the end mark 1Ah";
    } else if (code == kIllegalFunctionCall) {
      detail = "the line is longer than 32,766 characters";
    } else if (code == kOutOfStringSpace) {
      detail = "no memory left for the line";
    } else {
      detail = site == CallSite::kConvAtEnd ? "reading on after the line failed"
                                            : "reading the line failed";
    }
    listingHints();
  } else if (site == CallSite::kConvCloseListing) {
    place = listingPlace(0);
    detail = "closing the listing failed";
  } else if (within(CallSite::kConvFirstChar, CallSite::kConvHeader4Write) ||
             within(CallSite::kConvEntryDescCheck, CallSite::kConvContDescWrite)) {
    // From here the place is the listing line being worked on. The tests below run from exact
    // pairs of site and code to general ones, and their order decides which text wins.
    place = listingPlace(notes_.line);
    if (site == CallSite::kConvNameRound && code == kOverflow) {
      detail = "the line's first \".\" stands beyond column 32,763";
    } else if ((site == CallSite::kConvPathJoinPrefix ||
                site == CallSite::kConvPathJoinExtension) &&
               code == kIllegalFunctionCall) {
      detail = "the description prefix and the line's name would pass 32,767 characters";
    } else if (site == CallSite::kConvHeader1Join && code == kIllegalFunctionCall) {
      detail = "the first header line, with the compliments name, would pass 32,767 characters";
    } else if (site == CallSite::kConvCloseDescription) {
      // Tested before the memory case, so that this site always speaks of the file being closed.
      detail = writeDetail(code, "out the description file", ", before the next one was made,");
    } else if (site == CallSite::kConvOpenDescription) {
      detail = openDetail(code, "the description file");
      mappingHint(code);
      descriptionNameHint(code);
    } else if (site == CallSite::kConvContDescCheck && code == kBadFileNameOrNumber) {
      // This site is also in writes(), so the test has to come first, or a missing entry line
      // would be reported as a failed write.
      detail = "the line begins with a space: a continuation line before any entry line";
    } else if (((site == CallSite::kConvEntryDescRound || site == CallSite::kConvContDescRound) &&
                code == kOverflow) ||
               ((site == CallSite::kConvEntryDescMid || site == CallSite::kConvContDescMid) &&
                code == kIllegalFunctionCall)) {
      // The column fails in two steps: rounding overflows when it is far out of range, and taking
      // the text from it fails when the rounded value is below 1.
      detail = columnDetail(code);
    } else if (code == kOutOfStringSpace || code == kOutOfMemory) {
      // Comes before the write case, so that lack of memory at a writing site is not blamed on the
      // file.
      detail = "no memory left for the line's texts";
    } else if (writes(site)) {
      detail = writeDetail(code, "the description file", "");
    }
    // Added after the hints for the description file, so those are read first.
    listingHints();
  }
  // Catches the call sites whose branch had nothing to say about memory, and those that match no
  // branch at all.
  if (code == kOutOfMemory && detail.empty()) {
    detail =
        "the host ran out of memory, or a thread could not be made (a memory, address-space "
        "or process limit)";
  }

  // The finished line has the form "duskave: place: message at address: detail; hint". A place or
  // detail that is empty drops out together with its colon.
  std::string line(kProgram);
  if (!place.empty()) line += place + ": ";
  line += messageText(code);
  line += " at ";
  // The address text is a temporary; it is appended within the same statement, before its store is
  // gone.
  line += callSiteAddressText(site).text();
  if (!detail.empty()) line += ": " + detail;
  for (const std::string& text : hints_) line += "; " + text;
  return line + "\n";
}

std::string Composer::warnings() {
  std::string lines;
  // The listing's place is looked up for the first warning of the listing only: a clean run
  // allocates nothing here.
  std::optional<std::string> listingText;
  auto warn = [&](bool ofListing, const LineTally& tally, std::string_view text) {
    // An empty tally gives no line, so callers may pass each tally without testing it first.
    if (tally.lines == 0) return;
    if (ofListing && !listingText) listingText = listingPlace(0);
    const std::string place = ofListing ? *listingText : configPlace(0);
    // Gives, for instance, "duskave: LIST.TXT:3: warning: ... (2 lines)": the first line that
    // shows the trap, then how many do.
    lines += std::string(kProgram) + place + ":" + std::to_string(tally.first) +
             ": warning: " + std::string(text) + " (" + counted(tally.lines, "line", "lines") +
             ")\n";
  };
  warn(true, notes_.listingLineFeeds,
       "a line holds LF characters: the listing has LF line ends, and an LF ends no line, so "
       "the entries of such a line were read as one; give it CR LF line ends");
  warn(true, notes_.listingMark,
       "the listing begins with a UTF-8 byte-order mark (EF BB BF), which is part of its first "
       "line");
  warn(false, notes_.configMark,
       "DUSKAVE.CFG begins with a UTF-8 byte-order mark (EF BB BF), which is part of the "
       "compliments name");
  // warn() would skip an empty tally, but its text is built before the call; this test saves the
  // path lookup and the strings on a clean run.
  if (notes_.noDot.lines > 0) {
    const std::string file = linuxPath(notes_.noDotFullPath.view());
    warn(true, notes_.noDot,
         "an entry line has no \".\", so it makes the description file " +
             shown(std::string(notes_.descriptionPrefix.view()) + "Exd") +
             (file.empty() ? "" : ", which is " + file));
  }
  warn(true, notes_.sameFile,
       "an entry made the description file that an earlier entry had made, and replaced it");
  if (notes_.shortIndent.lines > 0) {
    char column[32];
    // The column is shown as rounded and not as written in DUSKAVE.CFG: 10.5 appears as 10 in the
    // default rounding mode.
    std::snprintf(column, sizeof column, "%g",
                  static_cast<double>(std::nearbyint(notes_.descriptionColumn)));
    warn(true, notes_.shortIndent,
         "a continuation line has text before the description column (" + std::string(column) +
             "), and that text is not in the description file");
  }
  return lines;
}

// "duskave: ", the message, the address and the detail, in a store of its own.
DiagnosticLine briefLine(ErrorCode code, CallSite site, std::string_view detail) noexcept {
  const CallSiteAddressText address = callSiteAddressText(site);
  // Built in a fixed store with no std::string involved, so an allocation cannot fail inside this
  // noexcept function.
  DiagnosticLine line;
  line.add(kProgram);
  line.add(messageText(code));
  line.add(" at ");
  line.add(address.text());
  // The detail brings its own ": ", so an empty one leaves the line ending right after the
  // address.
  line.add(detail);
  line.add("\n");
  return line;
}

}  // namespace

std::string errorDiagnostic(ErrorCode code, CallSite site, const DiagnosticSources& sources) {
  // A fresh Composer for the call starts with no hints; the returned string owns its text and does
  // not depend on the sources afterwards.
  return Composer(sources).error(code, site);
}

std::string trapWarnings(const DiagnosticSources& sources) { return Composer(sources).warnings(); }

DiagnosticLine plainDiagnostic(ErrorCode code, CallSite site) noexcept {
  return briefLine(code, site, {});
}

DiagnosticLine setUpDiagnostic(ErrorCode code, CallSite site) noexcept {
  // Stays empty for codes other than the two below, and the line is then the same as
  // plainDiagnostic() gives.
  std::string_view detail;
  if (code == kOutOfMemory) {
    detail =
        ": no memory or thread for the run's set-up (a memory, address-space or process "
        "limit)";
  } else if (code == kTooManyFiles) {
    detail = ": no file handle for the watch over the signals, which needs three";
  }
  return briefLine(code, site, detail);
}

}  // namespace duskave
