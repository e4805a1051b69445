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
// An output file is an ordinary file or a character device (the null device, a terminal). A
// FIFO, a socket or a block device planted under a description file's name is refused
// (kAccessDenied) before a byte is written: a FIFO would make the run wait for its reader, or
// hand the descriptions to another program. An ordinary output file is locked (an exclusive
// flock, not waited for) from its open to its close, so that two runs whose description paths
// meet never write one file together: the second finds it locked (kLocked) and neither cuts
// nor writes it. A character device takes no lock: every run may write the null device.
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
//
// A directory found is held by a handle of the host's (HostFiles::openDirectory), taken from its
// parent's handle by the host name found (the drive roots and the directories down to the
// working directory by their host paths), and every name in it is opened, created, looked up and
// listed relative to that handle: the host looks up that one name and not every directory of the
// path, and a directory that someone moves away or replaces during the run (by a link
// elsewhere, say) is not followed once it is held. A directory that has gone (removed, so that
// nothing can be made in it) is dropped, and an open for output looks its path up again once,
// as the first open in it did: one removed and made again during the run takes the files from
// there on. At most kMaxDirectoryHandles are held. A directory found beyond them, or when the
// host has no handle to give, is reached by its whole host path, and so are the names in it:
// the handles kept never leave the files without one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "host/drive_map.h"
#include "ports/file_locator.h"

namespace duskave {

class HostFileLocator : public FileLocator {
 public:
  HostFileLocator(HostFiles& files, const DriveMap& map);
  // Releases the directory handles it holds.
  ~HostFileLocator() override;
  HostFileLocator(const HostFileLocator&) = delete;
  HostFileLocator& operator=(const HostFileLocator&) = delete;

  static constexpr int kMaxDirectoryHandles = 32;

  HostError openForInput(const std::string& fullPath, std::size_t nameStart,
                         OpenedFile& opened) override;
  HostError openForOutput(const std::string& fullPath, std::size_t nameStart,
                          OpenedFile& opened) override;

  // From the directories known from the start and those found since, by their host paths; a
  // last name from the names of its directory when that one was listed.
  HostPlace hostPlace(std::string_view fullPath) const override;

 private:
  struct Directory {
    Directory(std::string directoryKey, std::string path)
        : key(std::move(directoryKey)), hostPath(std::move(path)) {}

    // The directory part of the full paths through it, with "\" separators: its entry in
    // directories_.
    std::string key;
    std::string hostPath;
    // The host's handle on it; kWholePath when it has none, and names in it are reached by their
    // whole host paths.
    int handle = kWholePath;
    bool indexed = false;
    // The host refused the listing: names are found by their exact spelling only.
    bool unlistable = false;
    // Names in the directory by their upper-case form; of several that differ only in case,
    // the one that is its own upper-case form, or else the first in byte order.
    std::unordered_map<std::string, std::string> names;
  };

  // Where an open of a full path goes: the directory that holds its last name, and that name
  // as it stands at the end of the full path. Without a directory the open goes no further: it
  // is the null device's, or it ends with `error`.
  struct Target {
    Directory* directory = nullptr;
    HostName name;
    bool nullDevice = false;
    HostError error = HostError::kNone;
  };
  // The start both opens share: the full path split into its directory part and its name, and
  // the directory of the name found.
  Target targetOf(const std::string& fullPath, std::size_t nameStart);
  // The directory that the directory part of a full path names, its separators as typed;
  // nothing with the reason when there is none.
  Directory* directoryOf(std::string_view part, HostError& error);
  // The directory that a full path's directory part, with "\" separators, names ("C:" for a
  // drive's root); nothing with the reason when there is none.
  Directory* findDirectory(const std::string& key, HostError& error);
  // Keeps the directory found at the host path, with a handle on it when one can be had: from
  // the handle `parent` by its host name, or by the host path when the parent has none. Nothing
  // with the reason when it is no directory, or the host refuses it for another reason than
  // having no handle to give.
  Directory* keep(const std::string& key, const std::string& hostPath, int parent,
                  const std::string& hostName, HostError& error);
  // Drops the directory (it went away, or cannot be listed), releasing its handle.
  void forget(Directory& directory);
  // Lists the directory afresh. When the host refuses, the directory is dropped and the reason
  // is given as an open's: one that has gone, or is no directory any more, is kNotDirectory.
  HostError listAgain(Directory& directory);
  // Opens the name in the directory for output, made when it is missing. kNotDirectory when the
  // directory has gone, and it is dropped then.
  HostError openOutputIn(Directory& directory, HostName name, OpenedFile& opened);
  // How the host reaches a name: through a directory's handle, or kWholePath, and the name to
  // give with it.
  struct Reach {
    int directory;
    HostName name;
  };
  // How the host reaches the name in the directory: through its handle by the name itself, or
  // without a handle by its whole host path, built in place_.
  Reach reach(const Directory& directory, HostName name);
  // The same for a directory without a handle, out of line.
  [[gnu::noinline]] Reach reachByPath(const Directory& directory, HostName name);
  // The host name in the directory that a full path's name stands for, or "" when there is
  // none. `probed` tells whether the result's kind is already known in `kind`.
  HostError findName(Directory& directory, const std::string& name, std::string& hostName,
                     EntryKind& kind, bool& probed);
  // Lists the directory and keeps its names; a directory that the host refuses to list is
  // marked unlistable instead and keeps none, which is no error.
  HostError buildIndex(Directory& directory);
  HostError openExisting(const Reach& at, bool forOutput, OpenedFile& opened);
  // The output file just opened, of the kind given, made the run's own: an ordinary file
  // locked, a character device as it is, anything else refused.
  HostError claimForOutput(int handle, EntryKind kind);
  // Why an existing output file could not be opened: a FIFO without a reader or a socket,
  // which the host cannot open for writing, is refused as every FIFO is.
  [[gnu::noinline]] HostError outputRefusal(const Reach& at, HostError error);
  HostError openNullDevice(bool forOutput, OpenedFile& opened);

  HostFiles& files_;
  // The host paths of the directories known from the start (the drive roots, "C:", and the
  // working directory with the directories above it), by the directory part of their full
  // paths. Kept apart from directories_, so that one of them that went away and came back is
  // found here again, never by a search in other letter case.
  std::unordered_map<std::string, std::string> startDirectories_;
  // Directories by the directory part of the full path, with "\" separators.
  std::unordered_map<std::string, Directory> directories_;
  // How many of them hold a handle.
  int heldHandles_ = 0;
  // The directory of the last open, and the directory part of its full path as given: the
  // next open in the same directory, the common case, finds it by that part alone. Cleared
  // when a directory is dropped.
  Directory* lastDirectory_ = nullptr;
  std::string lastPart_;
  // Where an open builds its texts, kept so that their store serves the next open too: the
  // directory part of a full path with "\" separators while its directory is looked up, the
  // name folded to upper case, the whole host path of a name in a directory without a handle.
  // Each is read only by the function that builds it, or through the value that it returns.
  std::string key_;
  std::string upper_;
  std::string place_;
};

}  // namespace duskave
