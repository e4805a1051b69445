// Turns a path as the program passes it into its full path: drive, directories and name,
// upper case, "." and ".." removed, every name shaped to 8.3.
#pragma once

#include <string>
#include <string_view>

#include "ports/drive_queries.h"

namespace duskave {

// Raises 64 "Bad file name" or 68 "Device unavailable".
std::string resolvePath(std::string_view path, DriveQueries& drives);
// The same, into `full`, whose store is used again (path must not lie in it). On an error
// `full` holds part of the path.
void resolvePath(std::string_view path, DriveQueries& drives, std::string& full);

}  // namespace duskave
