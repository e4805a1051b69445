// What path resolution asks about drives: the current drive, the current directory of a
// drive and whether a drive exists. The host's drive map answers on Linux.
#pragma once

#include <optional>
#include <string>

namespace duskave {

class DriveQueries {
 public:
  virtual ~DriveQueries() = default;

  // The current drive letter, 'A' to 'Z'.
  virtual char currentDrive() = 0;
  // Whether the drive exists (its root can be asked for its free space).
  virtual bool driveExists(char drive) = 0;
  // The current directory of an existing drive, upper case, "\" separators, without the
  // drive, the leading or a trailing "\" ("" for the root); nothing when it cannot be read.
  virtual std::optional<std::string> currentDirectory(char drive) = 0;
};

}  // namespace duskave
