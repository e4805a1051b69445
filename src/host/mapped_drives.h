// The drives of a drive map, as path resolution asks about them. A drive exists when it is
// mapped and the host can tell the free space of its root; the answer is asked once per drive
// and kept for the run.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "host/drive_map.h"
#include "ports/drive_queries.h"
#include "ports/host_files.h"

namespace duskave {

class MappedDrives : public DriveQueries {
 public:
  MappedDrives(DriveMap map, HostFiles& files);

  char currentDrive() override;
  bool driveExists(char drive) override;
  std::optional<std::string> currentDirectory(char drive) override;

 private:
  // What is known of a drive: not mapped, mapped and not yet asked, or the answer kept.
  enum class DriveState : std::uint8_t { kUnmapped, kUnasked, kExists, kMissing };

  [[gnu::noinline]] void ask(int index);

  DriveMap map_;
  HostFiles& files_;
  // By drive, 'A' at index 0: one look-up answers every question after the first.
  std::array<DriveState, kDriveCount> states_{};
};

}  // namespace duskave
