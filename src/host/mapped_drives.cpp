#include "host/mapped_drives.h"

#include <utility>

namespace duskave {

namespace {

int driveIndex(char drive) { return drive >= 'A' && drive <= 'Z' ? drive - 'A' : -1; }

}  // namespace

MappedDrives::MappedDrives(DriveMap map, HostFiles& files) : map_(std::move(map)), files_(files) {}

char MappedDrives::currentDrive() { return map_.currentDrive; }

bool MappedDrives::driveExists(char drive) {
  int index = driveIndex(drive);
  if (index < 0 || map_.roots[index].empty()) return false;
  if (!exists_[index]) exists_[index] = files_.canQueryFreeSpace(map_.roots[index]);
  return *exists_[index];
}

std::optional<std::string> MappedDrives::currentDirectory(char drive) {
  int index = driveIndex(drive);
  if (index < 0 || map_.roots[index].empty()) return std::nullopt;
  if (drive == map_.currentDrive) return map_.currentDirectory;
  return std::string();
}

}  // namespace duskave
