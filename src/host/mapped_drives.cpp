/*
 * Answers questions about drives from one state per drive: the constructor marks the mapped ones
 * unasked, and the first driveExists replaces that mark with the host's answer.
 */
#include "host/mapped_drives.h"

#include <utility>

namespace duskave {

namespace {

// 'C' gives 2; a lower-case letter or any other character gives -1, which must be tested before
// indexing.
int driveIndex(char drive) { return drive >= 'A' && drive <= 'Z' ? drive - 'A' : -1; }

}  // namespace

MappedDrives::MappedDrives(DriveMap map, HostFiles& files) : map_(std::move(map)), files_(files) {
  for (int index = 0; index < kDriveCount; ++index) {
    if (!map_.roots[index].empty()) states_[index] = DriveState::kUnasked;
  }
}

char MappedDrives::currentDrive() { return map_.currentDrive; }

bool MappedDrives::driveExists(char drive) {
  const int index = driveIndex(drive);
  if (index < 0) return false;
  if (states_[index] == DriveState::kUnasked) ask(index);
  return states_[index] == DriveState::kExists;
}

// Out of line: the first question about a drive is the only one that asks the host.
void MappedDrives::ask(int index) {
  states_[index] =
      files_.canQueryFreeSpace(map_.roots[index]) ? DriveState::kExists : DriveState::kMissing;
}

std::optional<std::string> MappedDrives::currentDirectory(char drive) {
  int index = driveIndex(drive);
  if (index < 0 || map_.roots[index].empty()) return std::nullopt;
  if (drive == map_.currentDrive) return map_.currentDirectory;
  // Empty but present: the drive is mapped, whereas nullopt says that it is not.
  return std::string();
}

}  // namespace duskave
