// Finds the host file that a full path names, on the drive roots of the drive map, and opens
// it. Full paths are upper case; host names may be in any case. A name of the full path names
// the host entry that equals it when letter case is ignored, the one of exactly its own case
// when there are several. A file that an open for output creates gets the full path's own
// upper-case name. The name NUL, with any extension and in any directory (whether or not that
// directory exists), is the null device. Symbolic links to directories below a drive root are
// followed as the host follows them; an output file that is itself a symbolic link is refused
// by the host's open (HostFiles::openWrite), so that no run writes through a link planted in a
// directory that others can write into.
//
// The drive roots and the directories from the current drive's root down to the working
// directory are known from the start under their host names: the run works in the directory
// it was started in, whatever siblings differ from those names only in letter case.
//
// A directory that the host refuses to list (write and search allowed, read refused: an upload
// box) is searched by exact names only: a name of the full path is its own upper-case self
// there, and the host's answer to the open itself decides whether it is there.
//
// Every directory that a full path walks through is found once and kept for the run, so a full
// path costs the host only the open of its file. A directory that has to be searched for a name
// in other letter case is listed once; its names are kept, folded to upper case, so it is never
// listed again and a new file costs the host the one call that creates it. The names this
// locator creates are not added (they are their own upper-case form): opening one of them again
// costs the failed creation and the open.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "host/drive_map.h"
#include "runtime/file_locator.h"

namespace duskave {

class HostFileLocator : public FileLocator {
 public:
  HostFileLocator(HostFiles& files, const DriveMap& map);

  HostError openForInput(const std::string& fullPath, OpenedFile& opened) override;
  HostError openForOutput(const std::string& fullPath, OpenedFile& opened) override;

 private:
  struct Directory {
    explicit Directory(std::string path) : hostPath(std::move(path)) {}

    std::string hostPath;
    bool indexed = false;
    // The host refused the listing: names are found by their exact spelling only.
    bool unlistable = false;
    // Names in the directory by their upper-case form; of several that differ only in case,
    // the one that is its own upper-case form, or else the first in byte order.
    std::unordered_map<std::string, std::string> names;
  };

  // The directory that a full path's directory part names ("C:" for a drive's root); nothing
  // with the reason when there is none.
  Directory* findDirectory(const std::string& key, HostError& error);
  // The host name in the directory that a full path's name stands for, or "" when there is
  // none. `probed` tells whether the result's kind is already known in `kind`.
  HostError findName(Directory& directory, const std::string& name, std::string& hostName,
                     EntryKind& kind, bool& probed);
  // Lists the directory and keeps its names; a directory that the host refuses to list is
  // marked unlistable instead and keeps none, which is no error.
  HostError buildIndex(Directory& directory);
  HostError openExisting(const std::string& hostPath, bool forOutput, OpenedFile& opened);
  HostError openNullDevice(bool forOutput, OpenedFile& opened);

  HostFiles& files_;
  // The host paths of the directories known from the start (the drive roots, "C:", and the
  // working directory with the directories above it), by the directory part of their full
  // paths. Kept apart from directories_, so that one of them that went away and came back is
  // found here again, never by a search in other letter case.
  std::unordered_map<std::string, std::string> startDirectories_;
  // Directories by the directory part of the full path, with "\" separators.
  std::unordered_map<std::string, Directory> directories_;
  // The texts that an open builds, kept so that their store serves the next open too: the
  // directory part of the full path, its name folded to upper case, the host path.
  std::string key_;
  std::string upper_;
  std::string hostPath_;
};

}  // namespace duskave
