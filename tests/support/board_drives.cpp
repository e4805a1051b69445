/*
 * The map is built first because the drives and the locator are constructed from it.
 */
#include "support/board_drives.h"

namespace duskave::testing {

BoardDrives::BoardDrives(HostFiles& files, const std::string& board)
    : map(buildDriveMap("C=" + board, board)), drives(map, files), locator(files, map) {}

}  // namespace duskave::testing
