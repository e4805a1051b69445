/*
 * Turns the text of a drive setting into a table of host roots and finds which drive and directory
 * the run starts in. The setting is split into entries whose roots become absolute, normalized
 * paths, and these are then replaced by their canonical forms where the host can give them. Only
 * after that is the working directory matched against the roots, name by name, so both sides must
 * be spelled the same way. Paths are taken apart into views that borrow from their source text,
 * while the finished map holds its own strings.
 */
#include "host/drive_map.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <utility>

#include "base/ascii.h"

namespace duskave {

namespace {

// Strips only the space character; a tab stays and makes a drive letter malformed.
std::string_view trimSpaces(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// The names of an absolute host path, with "." and empty names left out and ".." taking away
// the name before it (never going above "/").
std::vector<std::string_view> hostNames(std::string_view path) {
  // The views point into path, so its text must outlive the result. "/srv//a/../b/." gives "srv"
  // and "b".
  std::vector<std::string_view> names;
  while (!path.empty()) {
    std::size_t slash = path.find('/');
    std::string_view name = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      if (!names.empty()) names.pop_back();
      continue;
    }
    names.push_back(name);
  }
  return names;
}

std::string joinHostNames(const std::vector<std::string_view>& names) {
  // Without this case the host root would come out as an empty string, which stands for an
  // unmapped drive.
  if (names.empty()) return "/";
  std::string path;
  for (auto name : names) {
    path += '/';
    path += name;
  }
  return path;
}

// The root must not be empty, since front() reads its first character; parseDriveSetting skips
// such entries beforehand.
std::string normalRoot(std::string_view root, std::string_view workingDirectory) {
  if (root.front() == '/') return joinHostNames(hostNames(root));
  std::string joined(workingDirectory);
  joined += '/';
  joined += root;
  return joinHostNames(hostNames(joined));
}

}  // namespace

DriveMap parseDriveSetting(std::optional<std::string_view> setting,
                           std::optional<std::string_view> workingDirectory) {
  DriveMap map;
  std::string_view rest = setting.value_or(std::string_view());
  while (!rest.empty()) {
    std::size_t end = rest.find(';');
    std::string_view entry = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (entry.empty()) continue;
    std::size_t equals = entry.find('=');
    // An entry without "=" gets an empty letter here and so fails the range check below.
    std::string_view letter =
        trimSpaces(entry.substr(0, equals == std::string_view::npos ? 0 : equals));
    std::string_view root =
        equals == std::string_view::npos ? std::string_view() : entry.substr(equals + 1);
    // The null character lies outside 'A' to 'Z', so a letter part of any other length is rejected
    // by the same check.
    char drive = letter.size() == 1 ? toUpperAscii(letter.front()) : '\0';
    bool relative = !root.empty() && root.front() != '/';
    if (drive < 'A' || drive > 'Z' || root.empty() || (relative && !workingDirectory)) {
      continue;
    }
    // With the working directory "/home/u", the entry " d =../cd" sets index 3 to "/home/cd".
    map.roots[drive - 'A'] = normalRoot(root, workingDirectory.value_or(std::string_view()));
  }
  // Tests whether the setting is present, not whether it has text: an empty one leaves every root
  // empty.
  if (!setting) map.roots['C' - 'A'] = "/";
  if (setting) map.setting = std::string(*setting);
  return map;
}

void placeWorkingDirectory(DriveMap& map, std::optional<std::string_view> workingDirectory) {
  map.currentDrive = 'C';
  map.currentDirectory.reset();
  map.currentHostNames.clear();
  map.workingDirectory = workingDirectory.value_or(std::string_view());
  if (!workingDirectory || workingDirectory->empty() || workingDirectory->front() != '/') return;
  auto here = hostNames(*workingDirectory);

  std::size_t bestDepth = 0;
  int best = -1;
  for (int drive = 0; drive < kDriveCount; ++drive) {
    if (map.roots[drive].empty()) continue;
    auto root = hostNames(map.roots[drive]);
    if (root.size() > here.size()) continue;
    bool under = true;
    // Whole names are compared, so "/srv" does not hold "/srvdata".
    for (std::size_t i = 0; i < root.size() && under; ++i) under = root[i] == here[i];
    // The test on best lets "/" win at depth 0 while nothing is chosen yet. With C at "/" and D at
    // "/srv", "/srv/bbs/files" selects D and leaves "BBS\FILES" as its directory.
    if (!under || (best >= 0 && root.size() <= bestDepth)) continue;
    best = drive;
    bestDepth = root.size();
  }
  if (best < 0) return;

  map.currentDrive = static_cast<char>('A' + best);
  std::string directory;
  std::vector<std::string> hostNamesBelow;
  for (std::size_t i = bestDepth; i < here.size(); ++i) {
    // A host name holding "\" would read as two names of the drive's path.
    if (here[i].find('\\') != std::string_view::npos) return;
    if (!directory.empty()) directory += '\\';
    for (char c : here[i]) directory += toUpperAscii(c);
    hostNamesBelow.emplace_back(here[i]);
  }
  map.currentDirectory = std::move(directory);
  map.currentHostNames = std::move(hostNamesBelow);
}

DriveMap buildDriveMap(std::optional<std::string_view> setting,
                       std::optional<std::string_view> workingDirectory,
                       CanonicalDirectory canonical) {
  DriveMap map = parseDriveSetting(setting, workingDirectory);
  if (canonical != nullptr) {
    for (auto& root : map.roots) {
      if (root.empty()) continue;
      if (std::optional<std::string> resolved = canonical(root)) root = std::move(*resolved);
    }
  }
  // Has to follow the loop above, because it compares the roots as they stand at this point.
  placeWorkingDirectory(map, workingDirectory);
  return map;
}

namespace {

std::optional<std::string> realDirectory(const std::string& directory) {
  // With a null buffer realpath allocates its result, which must be released with free.
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(directory.c_str(), nullptr),
                                                   &std::free);
  if (!real) return std::nullopt;
  return std::string(real.get());
}

}  // namespace

DriveMap readDriveMap() {
  const char* setting = std::getenv("DUSKAVE_DRIVES");
  std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
  std::optional<std::string_view> workingDirectory;
  // Only a view of the buffer that cwd owns, which therefore has to live until the map is built.
  if (cwd) workingDirectory = cwd.get();
  return buildDriveMap(setting ? std::optional<std::string_view>(setting) : std::nullopt,
                       workingDirectory, realDirectory);
}

}  // namespace duskave
