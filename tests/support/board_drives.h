// A board directory as the run's drive C:, which is also its working directory: the drives
// that path resolution asks about and the locator that finds a full path's host file, made
// over the host files as the program makes them from its drive map.
#pragma once

#include <string>

#include "host/drive_map.h"
#include "host/host_file_locator.h"
#include "host/mapped_drives.h"

namespace duskave::testing {

struct BoardDrives {
  BoardDrives(HostFiles& files, const std::string& board);

  DriveMap map;
  MappedDrives drives;
  HostFileLocator locator;
};

}  // namespace duskave::testing
