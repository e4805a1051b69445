/*
 * Builds the drive map for a board directory, from a C= setting or none, ahead of the drives and
 * locator that take it.
 */
#include "support/board_drives.h"

namespace duskave::testing {

BoardDrives::BoardDrives(HostFiles& files, const std::string& board, DriveSetting setting)
    : map(buildDriveMap(setting == DriveSetting::kBoardIsC
                            ? std::optional<std::string_view>("C=" + board)
                            : std::nullopt,
                        board)),
      drives(map, files),
      locator(files, map) {}

}  // namespace duskave::testing
