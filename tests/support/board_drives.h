// A board directory as the run's drive C:, which is also its working directory: the drives
// that path resolution asks about and the locator that finds a full path's host file, made
// over the host files as the program makes them from its drive map.
#pragma once

#include <string>

#include "host/drive_map.h"
#include "host/host_file_locator.h"
#include "host/mapped_drives.h"

namespace duskave::testing {

// How the drives are set: the board is drive C: (DUSKAVE_DRIVES=C=<board>), or the variable is
// unset, so that C: is the host's root and the board its directory.
enum class DriveSetting { kBoardIsC, kUnset };

struct BoardDrives {
  BoardDrives(HostFiles& files, const std::string& board,
              DriveSetting setting = DriveSetting::kBoardIsC);

  DriveMap map;
  MappedDrives drives;
  HostFileLocator locator;
};

}  // namespace duskave::testing
