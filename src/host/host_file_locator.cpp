#include "host/host_file_locator.h"

#include <utility>

#include "base/ascii.h"

namespace duskave {

namespace {

// The host's null device, which stands for the name NUL.
constexpr const char* kNullDevicePath = "/dev/null";

// The directory part of a full path, its separators as typed, with "\" separators, in `key`.
void directoryKeyInto(std::string& key, std::string_view part) {
  key.assign(part);
  for (char& c : key) {
    if (c == '/') c = '\\';
  }
}

// The name folded to upper case, in `upper`.
void foldInto(std::string& upper, std::string_view name) {
  upper.assign(name);
  for (char& c : upper) c = toUpperAscii(c);
}

std::string folded(std::string_view name) {
  std::string upper;
  foldInto(upper, name);
  return upper;
}

// The host path of the name in the host directory, in `path`.
void hostChildInto(std::string& path, const std::string& directory, std::string_view name) {
  path.assign(directory);
  if (directory != "/") path += '/';
  path += name;
}

std::string hostChild(const std::string& directory, std::string_view name) {
  std::string path;
  path.reserve(directory.size() + 1 + name.size());
  hostChildInto(path, directory, name);
  return path;
}

// "." and "..": no full path holds them, and they would lead the host out of the drive's
// directories, so they name nothing. Tested by size and ends, cheaper than a compare with the
// two texts on every open (bench/README.md).
bool isDotName(std::string_view name) {
  return (name.size() == 1 || name.size() == 2) && name.front() == '.' && name.back() == '.';
}

// Why a directory that was found could not be listed. Gone, or no longer a directory: a
// directory of the path is missing. Any other reason (no handle left, no access, an I/O
// error) is the host's own and keeps its error.
HostError listingFailure(HostError error) {
  return error == HostError::kNotFound ? HostError::kNotDirectory : error;
}

// NUL, with or without an extension.
bool namesNullDevice(std::string_view name) {
  return name.starts_with("NUL") && (name.size() == 3 || name[3] == '.');
}

}  // namespace

HostFileLocator::HostFileLocator(HostFiles& files, const DriveMap& map) : files_(files) {
  std::string key = "A:";
  for (int drive = 0; drive < kDriveCount; ++drive) {
    if (map.roots[drive].empty()) continue;
    key[0] = static_cast<char>('A' + drive);
    startDirectories_.emplace(key, map.roots[drive]);
  }
  // The working directory and those above it, each under the directory part that a full path
  // through it has: the current directory's own names, as path resolution puts them in.
  const std::string& root = map.roots[map.currentDrive - 'A'];
  if (root.empty() || !map.currentDirectory) return;
  key.assign({map.currentDrive, ':'});
  std::string hostPath = root;
  std::string_view names = *map.currentDirectory;
  for (const std::string& hostName : map.currentHostNames) {
    const std::size_t end = names.find('\\');
    key += '\\';
    key += names.substr(0, end);
    names = end == std::string_view::npos ? std::string_view() : names.substr(end + 1);
    hostPath = hostChild(hostPath, hostName);
    startDirectories_.emplace(key, hostPath);
  }
}

HostFileLocator::~HostFileLocator() {
  for (auto& [key, directory] : directories_) {
    if (directory.handle >= 0) files_.close(directory.handle);
  }
}

HostFileLocator::Target HostFileLocator::targetOf(const std::string& fullPath,
                                                  std::size_t nameStart) {
  Target target;
  // The name lies at the end of the full path: it is handed to the host as it stands there.
  target.name = HostName::tailOf(fullPath, nameStart);
  if (nameStart == 0 || isDotName(target.name.view())) {
    target.error = HostError::kNotDirectory;
    return target;
  }
  if (namesNullDevice(target.name.view())) {
    target.nullDevice = true;
    return target;
  }
  target.directory = directoryOf(std::string_view(fullPath.data(), nameStart - 1), target.error);
  if (target.directory != nullptr && target.name.view().empty()) {
    target.directory = nullptr;
    target.error = HostError::kIsDirectory;
  }
  return target;
}

HostError HostFileLocator::openForInput(const std::string& fullPath, std::size_t nameStart,
                                        OpenedFile& opened) {
  opened = OpenedFile{};
  const Target target = targetOf(fullPath, nameStart);
  if (target.nullDevice) return openNullDevice(false, opened);
  if (target.directory == nullptr) return target.error;
  Directory& directory = *target.directory;

  Reach at = reach(directory, target.name);
  EntryKind kind;
  HostError error = files_.entryKind(at.directory, at.name, kind);
  if (error != HostError::kNone) return error;
  if (kind == EntryKind::kMissing) {
    // Another letter case, perhaps; the directory is listed afresh, since the file may have
    // come after an earlier listing.
    error = listAgain(directory);
    if (error != HostError::kNone) return error;
    auto found = directory.names.find(folded(target.name.view()));
    if (found == directory.names.end()) return HostError::kNotFound;
    at = reach(directory, found->second);
    error = files_.entryKind(at.directory, at.name, kind);
    if (error != HostError::kNone) return error;
    if (kind == EntryKind::kMissing) return HostError::kNotFound;
  }
  if (kind == EntryKind::kDirectory) return HostError::kIsDirectory;
  return openExisting(at, false, opened);
}

HostError HostFileLocator::openForOutput(const std::string& fullPath, std::size_t nameStart,
                                         OpenedFile& opened) {
  opened = OpenedFile{};
  const Target target = targetOf(fullPath, nameStart);
  if (target.nullDevice) return openNullDevice(true, opened);
  if (target.directory == nullptr) return target.error;
  Directory* directory = target.directory;
  for (bool again = false;; again = true) {
    HostError error = openOutputIn(*directory, target.name, opened);
    if (error != HostError::kNotDirectory || again) return error;
    // The directory has gone since it was found, and is dropped: its path is looked up again,
    // once, as the first open in it looked it up. One removed and made again takes the file.
    directory = directoryOf(std::string_view(fullPath.data(), nameStart - 1), error);
    if (directory == nullptr) return error;
  }
}

HostError HostFileLocator::openOutputIn(Directory& directory, HostName name, OpenedFile& opened) {
  // An open that finds the directory gone, or no directory any more, drops it.
  auto opening = [&](HostError error) {
    if (error == HostError::kNotFound || error == HostError::kNotDirectory) {
      forget(directory);
      return HostError::kNotDirectory;
    }
    return error;
  };
  HostError error;
  if (!directory.indexed) {
    // The name in its own case is the common one; only a miss needs the directory's names.
    error = openExisting(reach(directory, name), true, opened);
    if (error != HostError::kNotFound) return opening(error);
    error = listAgain(directory);
    if (error != HostError::kNone) return error;
  }

  // The name folded to upper case, made when it is first needed: a directory without names
  // kept has nothing to compare it with.
  std::string& upper = upper_;
  bool folded = false;
  auto upperName = [&]() -> const std::string& {
    if (!folded) foldInto(upper, name.view());
    folded = true;
    return upper;
  };
  for (int attempt = 0;; ++attempt) {
    auto found =
        directory.names.empty() ? directory.names.end() : directory.names.find(upperName());
    if (found == directory.names.end()) {
      // The listing says the name is free, so the file is created without looking first.
      // The created name is its own upper-case form and is not kept: a later open of it
      // finds it taken at the creation and opens it then, so the names kept do not grow
      // with the number of files made.
      const Reach at = reach(directory, name);
      int handle = -1;
      error = files_.createExclusive(at.directory, at.name, handle);
      if (error == HostError::kNone) {
        // Made now, so an ordinary file: locked before a byte is written. Another run that
        // took it in the moment between has it, and this one leaves it to that run.
        error = files_.lockExclusive(handle);
        if (error != HostError::kNone) {
          files_.close(handle);
          return error;
        }
        opened.handle = handle;
        opened.created = true;
        return HostError::kNone;
      }
      if (error == HostError::kExists) {
        // Made since the listing, by this run or by someone else: it is opened as it is.
        if (directory.indexed) directory.names.emplace(upperName(), std::string(name.view()));
        return opening(openExisting(at, true, opened));
      }
      // Missing at the creation: the directory itself has gone.
      return opening(error);
    }
    error = openExisting(reach(directory, found->second), true, opened);
    if (error != HostError::kNotFound || attempt > 0) return opening(error);
    // The file went away since the listing; the directory is listed again, once.
    error = listAgain(directory);
    if (error != HostError::kNone) return error;
  }
}

HostError HostFileLocator::listAgain(Directory& directory) {
  const HostError error = buildIndex(directory);
  if (error == HostError::kNone) return error;
  forget(directory);
  return listingFailure(error);
}

HostFileLocator::Directory* HostFileLocator::directoryOf(std::string_view part, HostError& error) {
  if (lastDirectory_ != nullptr && part == lastPart_) return lastDirectory_;
  // Cleared first: whatever fails below, no other part is taken for this one's.
  lastDirectory_ = nullptr;
  directoryKeyInto(key_, part);
  Directory* directory = findDirectory(key_, error);
  if (directory != nullptr) {
    lastPart_.assign(part);
    lastDirectory_ = directory;
  }
  return directory;
}

HostFileLocator::Directory* HostFileLocator::findDirectory(const std::string& key,
                                                           HostError& error) {
  auto known = directories_.find(key);
  if (known != directories_.end()) return &known->second;
  auto start = startDirectories_.find(key);
  if (start != startDirectories_.end()) {
    return keep(key, start->second, kWholePath, start->second, error);
  }

  error = HostError::kNotDirectory;
  if (key.size() == 2) return nullptr;  // a drive that is not mapped

  std::size_t separator = key.rfind('\\');
  std::string name = key.substr(separator + 1);
  if (name.empty() || isDotName(name)) return nullptr;
  // Directories are kept by reference to their entries, which stay where they are when
  // more are added.
  Directory* parent = findDirectory(key.substr(0, separator), error);
  if (parent == nullptr) return nullptr;

  for (int attempt = 0; attempt < 2; ++attempt) {
    bool listedBefore = parent->indexed;
    std::string hostName;
    EntryKind kind = EntryKind::kMissing;
    bool probed = false;
    error = findName(*parent, name, hostName, kind, probed);
    if (error == HostError::kNotFound) error = HostError::kNotDirectory;
    if (error != HostError::kNone) return nullptr;
    if (!hostName.empty()) {
      if (!probed) {
        const Reach at = reach(*parent, hostName);
        error = files_.entryKind(at.directory, at.name, kind);
        if (error != HostError::kNone) return nullptr;
      }
      if (kind == EntryKind::kDirectory) {
        return keep(key, hostChild(parent->hostPath, hostName), parent->handle, hostName, error);
      }
      if (kind != EntryKind::kMissing) break;
    }
    // A listing made earlier in the run may be out of date; the parent is listed afresh, once.
    if (!listedBefore || attempt > 0) break;
    error = buildIndex(*parent);
    if (error != HostError::kNone) break;
  }
  error = HostError::kNotDirectory;
  return nullptr;
}

HostFileLocator::Directory* HostFileLocator::keep(const std::string& key,
                                                  const std::string& hostPath, int parent,
                                                  const std::string& hostName, HostError& error) {
  Directory& directory = directories_.try_emplace(key, key, hostPath).first->second;
  // Beyond the bound, the directory is reached by its host path.
  if (heldHandles_ == kMaxDirectoryHandles) return &directory;
  int handle = kWholePath;
  error = files_.openDirectory(parent, parent >= 0 ? hostName : directory.hostPath, handle);
  switch (error) {
    case HostError::kNone:
      directory.handle = handle;
      ++heldHandles_;
      return &directory;
    case HostError::kTooManyFiles:
    case HostError::kNoMemory:
      // No handle to be had: reached by its host path, as beyond the bound.
      return &directory;
    case HostError::kNotFound:
    case HostError::kNotDirectory:
      // Gone, or no longer a directory, since it was looked at.
      error = HostError::kNotDirectory;
      break;
    default:
      break;
  }
  directories_.erase(key);
  return nullptr;
}

void HostFileLocator::forget(Directory& directory) {
  lastDirectory_ = nullptr;
  if (directory.handle >= 0) {
    files_.close(directory.handle);
    --heldHandles_;
  }
  // The key is copied out first: the entry that erase destroys holds the one it would read.
  const std::string key = std::move(directory.key);
  directories_.erase(key);
}

HostFileLocator::Reach HostFileLocator::reach(const Directory& directory, HostName name) {
  if (directory.handle >= 0) return {directory.handle, name};
  return reachByPath(directory, name);
}

HostFileLocator::Reach HostFileLocator::reachByPath(const Directory& directory, HostName name) {
  // The name never lies in place_.
  hostChildInto(place_, directory.hostPath, name.view());
  return {kWholePath, place_};
}

HostError HostFileLocator::findName(Directory& directory, const std::string& name,
                                    std::string& hostName, EntryKind& kind, bool& probed) {
  probed = false;
  hostName.clear();
  if (!directory.indexed) {
    const Reach at = reach(directory, name);
    HostError error = files_.entryKind(at.directory, at.name, kind);
    if (error != HostError::kNone) return error;
    if (kind != EntryKind::kMissing) {
      hostName = name;
      probed = true;
      return HostError::kNone;
    }
    error = buildIndex(directory);
    if (error != HostError::kNone) return error;
  }
  auto found = directory.names.find(folded(name));
  if (found != directory.names.end()) hostName = found->second;
  return HostError::kNone;
}

HostError HostFileLocator::buildIndex(Directory& directory) {
  if (directory.unlistable) return HostError::kNone;
  std::vector<std::string> names;
  HostError error = files_.listDirectory(
      directory.handle, directory.handle >= 0 ? HostName(".") : HostName(directory.hostPath),
      names);
  if (error == HostError::kAccessDenied) {
    // Searching it is allowed, since the directory was reached: its names are found by their
    // exact spelling, which every lookup tries first while a directory is not indexed.
    directory.unlistable = true;
    directory.indexed = false;
    directory.names.clear();
    return HostError::kNone;
  }
  if (error != HostError::kNone) return error;
  directory.names.clear();
  directory.names.reserve(names.size());
  for (auto& name : names) {
    std::string upper = folded(name);
    auto [entry, added] = directory.names.try_emplace(upper, name);
    if (added || entry->second == upper) continue;
    if (name == upper || name < entry->second) entry->second = std::move(name);
  }
  directory.indexed = true;
  return HostError::kNone;
}

HostError HostFileLocator::openExisting(const Reach& at, bool forOutput, OpenedFile& opened) {
  int handle = -1;
  HostError error = forOutput ? files_.openWrite(at.directory, at.name, handle)
                              : files_.openRead(at.directory, at.name, handle);
  if (error != HostError::kNone) return forOutput ? outputRefusal(at, error) : error;
  error = files_.identify(handle, opened.identity);
  if (error == HostError::kNone && forOutput) error = claimForOutput(handle, opened.identity.kind);
  if (error != HostError::kNone) {
    files_.close(handle);
    return error;
  }
  opened.handle = handle;
  opened.created = false;
  opened.identityKnown = true;
  return HostError::kNone;
}

HostError HostFileLocator::claimForOutput(int handle, EntryKind kind) {
  switch (kind) {
    case EntryKind::kFile:
      return files_.lockExclusive(handle);
    case EntryKind::kCharacterDevice:
      return HostError::kNone;
    default:
      return HostError::kAccessDenied;
  }
}

HostError HostFileLocator::outputRefusal(const Reach& at, HostError error) {
  if (error != HostError::kIoError) return error;
  EntryKind kind = EntryKind::kMissing;
  if (files_.entryKind(at.directory, at.name, kind) == HostError::kNone &&
      kind == EntryKind::kOther) {
    return HostError::kAccessDenied;
  }
  return error;
}

HostError HostFileLocator::openNullDevice(bool forOutput, OpenedFile& opened) {
  return openExisting({kWholePath, kNullDevicePath}, forOutput, opened);
}

// The directory parts of the full path are tried from the longest, the path's own, down to the
// drive's root ("C:").
HostPlace HostFileLocator::hostPlace(std::string_view fullPath) const {
  HostPlace place;
  if (fullPath.size() < 2 || fullPath[1] != ':') return place;
  std::string key;
  directoryKeyInto(key, fullPath);
  std::size_t end = key.size() > 2 && key[2] == '\\' ? key.rfind('\\') : 2;
  for (;;) {
    const std::string part = key.substr(0, end);
    const Directory* directory = nullptr;
    const std::string* hostPath = nullptr;
    if (auto known = directories_.find(part); known != directories_.end()) {
      directory = &known->second;
      hostPath = &directory->hostPath;
    } else if (auto start = startDirectories_.find(part); start != startDirectories_.end()) {
      hostPath = &start->second;
    }
    if (hostPath != nullptr) {
      std::string rest = key.substr(end < key.size() && key[end] == '\\' ? end + 1 : end);
      for (char& c : rest) {
        if (c == '\\') c = '/';
      }
      if (directory != nullptr && directory->indexed && rest.find('/') == std::string::npos) {
        if (auto name = directory->names.find(rest); name != directory->names.end()) {
          rest = name->second;
        }
      }
      place.path = rest.empty() ? *hostPath : hostChild(*hostPath, rest);
      place.found = hostPath->size();
      return place;
    }
    if (end <= 2) return place;
    const std::size_t before = key.rfind('\\', end - 1);
    end = before == std::string::npos || before < 2 ? 2 : before;
  }
}

}  // namespace duskave
