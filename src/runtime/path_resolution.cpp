#include "runtime/path_resolution.h"

#include "runtime/run_time_error.h"

namespace duskave {

// Placeholder until path resolution lands: upper case and the current drive only.
std::string resolvePath(std::string_view path, DriveQueries& drives) {
  std::string full;
  if (path.size() >= 2 && path[1] == ':') {
    full = path.substr(0, 2);
    path.remove_prefix(2);
  } else {
    full = std::string(1, drives.currentDrive()) + ":";
  }
  if (path.empty() || (path[0] != '\\' && path[0] != '/')) {
    auto dir = drives.currentDirectory(full[0]);
    if (!dir) raiseError(kDeviceUnavailable);
    full += "\\" + *dir + (dir->empty() ? "" : "\\");
  }
  full += path;
  for (char& c : full) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return full;
}

}  // namespace duskave
