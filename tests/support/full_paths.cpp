/*
 * Resolves test paths through a fresh PathResolver and opens full paths through a FileLocator,
 * working out for it where the last name begins.
 */
#include "support/full_paths.h"

#include "runtime/path_resolution.h"

namespace duskave::testing {

std::string resolvePath(std::string_view path, DriveQueries& drives) {
  std::string full;
  PathResolver(drives).resolve(path, full);
  return full;
}

std::size_t nameStartOf(std::string_view fullPath) {
  auto isSeparator = [](char c) { return c == '\\' || c == '/'; };
  if (fullPath.size() < 3 || fullPath[0] < 'A' || fullPath[0] > 'Z' || fullPath[1] != ':' ||
      !isSeparator(fullPath[2])) {
    return 0;
  }
  // Needs no lower bound, since index 2 is known to be a separator. "C:\A\B.TXT" gives 5; "C:\"
  // gives 3, its own size.
  std::size_t last = fullPath.size() - 1;
  while (!isSeparator(fullPath[last])) --last;
  return last + 1;
}

HostError openForInput(FileLocator& locator, const std::string& fullPath, OpenedFile& opened) {
  return locator.openForInput(fullPath, nameStartOf(fullPath), opened);
}

HostError openForOutput(FileLocator& locator, const std::string& fullPath, OpenedFile& opened) {
  return locator.openForOutput(fullPath, nameStartOf(fullPath), opened);
}

}  // namespace duskave::testing
