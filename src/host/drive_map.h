// The drive map: which host directory is the root of each drive letter, and which drive and
// directory are current. By default there is one drive, C:, whose root is the host root "/".
//
// The environment variable DUSKAVE_DRIVES replaces that default. Its text is a list of
// entries separated by ";", each a drive letter (either case, spaces around it allowed), "="
// and the host directory that is the drive's root, for example
//   DUSKAVE_DRIVES='C=/srv/bbs;D=/srv/cdrom'
// Empty entries are ignored; a later entry for a letter replaces an earlier one. A relative
// root is taken from the working directory at the start of the run. An entry without "=",
// with anything but one letter before it, or with nothing after it is malformed: it maps no
// drive. A variable that is set maps only the drives it names: one that is empty, holds only
// ";" or only malformed entries maps no drive at all, so a mistyped or empty setting never
// sends files to the host root. Only an unset variable leaves the default.
//
// The current drive is the one whose root holds the working directory (the deepest such root;
// of equal roots the first letter); its current directory is the working directory below that
// root, upper case, with "\" separators. The host's own names of those directories are kept
// too, so that the working directory is the one the run started in, whatever other entries
// differ from its names only in letter case. When the working directory lies under no root, or
// cannot be expressed as a path of the drive (a name holding "\"), the current drive is C: and
// its current directory cannot be read. The current directory of every other drive is its root.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace duskave {

inline constexpr int kDriveCount = 26;

// The host directory of each drive, 'A' at index 0; empty for a letter that is not mapped.
// A root is absolute and has no trailing "/" (except the host root "/" itself).
using DriveRoots = std::array<std::string, kDriveCount>;

struct DriveMap {
  DriveRoots roots;
  char currentDrive = 'C';
  // The current drive's current directory as DriveQueries gives it ("" for its root); nothing
  // when it cannot be read.
  std::optional<std::string> currentDirectory;
  // The host's names of the directories of currentDirectory, from the root down, as the host
  // spells them; empty when it cannot be read.
  std::vector<std::string> currentHostNames;
  // What the map was made from, for what the run says about a path: the setting's text
  // (nothing when the variable is unset) and the host's working directory ("" when unknown).
  std::optional<std::string> setting;
  std::string workingDirectory;
};

// The roots that the setting (the variable's text, nothing when it is unset) names. A relative
// root is joined to the working directory; without a working directory such an entry is
// ignored as malformed. The current drive and directory are left at their defaults.
DriveMap parseDriveSetting(std::optional<std::string_view> setting,
                           std::optional<std::string_view> workingDirectory);

// Sets the current drive and directory of the map from the host's working directory (nothing
// when the host cannot tell it).
void placeWorkingDirectory(DriveMap& map, std::optional<std::string_view> workingDirectory);

// The canonical form of an absolute host directory, its symbolic links resolved, as the host
// names a working directory inside it; nothing when the host cannot tell it.
using CanonicalDirectory = std::optional<std::string> (*)(const std::string& directory);

// The roots that the setting names, each in its canonical form when `canonical` is given and
// can tell it (as it stands otherwise), and the current drive and directory placed in them:
// a working directory under a root reached through a link still finds its drive.
DriveMap buildDriveMap(std::optional<std::string_view> setting,
                       std::optional<std::string_view> workingDirectory,
                       CanonicalDirectory canonical = nullptr);

// The drive map of this run: buildDriveMap of DUSKAVE_DRIVES and the working directory, read
// once, with the roots' canonical forms as the host resolves them.
DriveMap readDriveMap();

}  // namespace duskave
