// Finds the host file that a full path names and opens it. The channels call it with full
// paths only; it knows the drive roots and the host's letter case, they do not.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "ports/host_files.h"

namespace duskave {

struct OpenedFile {
  int handle = -1;
  // The file did not exist and was made by this open: it is empty and cannot be any file
  // that another channel has open.
  bool created = false;
  // Set for a file that existed; for a created file it is fetched when a comparison needs it.
  bool identityKnown = false;
  FileIdentity identity;
};

// Where a full path lies on the host, as far as the run has found its directories: the host path
// of the deepest directory of it found so far, then the rest of the full path's names as they
// stand there, "/" between them (a name that directory is known to hold in another letter case
// in the host's spelling). `found` is the length of the directory's own host path in `path`;
// `path` is empty when not even the drive's root is known (a drive that is not mapped).
struct HostPlace {
  std::string path;
  std::size_t found = 0;
};

// Both opens take a full path as path resolution gives it, with `nameStart`, where its last name
// begins: after its last separator.
class FileLocator {
 public:
  virtual ~FileLocator() = default;

  // Opens the existing file for reading. kNotFound for a missing file, kNotDirectory for a
  // missing directory or a component that is a file, other errors as the host gave them.
  virtual HostError openForInput(const std::string& fullPath, std::size_t nameStart,
                                 OpenedFile& opened) = 0;
  // Opens the file for writing: an existing one in place (nothing cut), a missing one created
  // under the full path's own upper-case name. It must be an ordinary file or a character
  // device: anything else (a FIFO, a socket, a block device, a symbolic link) is refused with
  // kAccessDenied before a byte is written. An ordinary file is locked for the run until its
  // handle is closed; one that another run has locked is refused with kLocked, and nothing of
  // it is cut or written.
  virtual HostError openForOutput(const std::string& fullPath, std::size_t nameStart,
                                  OpenedFile& opened) = 0;

  // Where the full path (or a drive alone, "C:") lies on the host, for what the run says about a
  // path once it has ended; asks the host nothing.
  virtual HostPlace hostPlace(std::string_view fullPath) const = 0;
};

}  // namespace duskave
