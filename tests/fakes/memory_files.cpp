/*
 * Answers host file calls from a tree of nodes held in memory. A name is walked component by
 * component by find, which fills a Place; the opens turn the node found there into a numbered
 * handle, and reading, writing, cutting and locking reach the shared node through that handle, so
 * two handles on one file see each other's changes. For the test's own paths make does the walking
 * and builds the directories that are missing. clock_ goes up with each change of a file and
 * stamps the node that changed.
 */
#include "fakes/memory_files.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "support/failing_allocator.h"

namespace duskave::testing {

// An entry is shared by the directory that lists it and by the handles open on it. One that
// addFile or make replaces therefore lives on, with its old bytes, until its last handle is
// closed.
struct MemoryFiles::Node {
  EntryKind kind = EntryKind::kFile;
  std::uint64_t inode = 0;
  std::int64_t modified = 0;               // the file time of its last change
  std::string bytes;                       // a file's
  std::map<std::string, NodePtr> entries;  // a directory's, in byte order
  std::weak_ptr<Node> parent;              // a directory's, for ".."; the root is its own
  int lockedBy = -1;                       // the handle that holds its lock
};

namespace {

// The components of a path, without empty ones; whether it ends in "/".
std::vector<std::string> componentsOf(std::string_view path, bool& trailingSlash) {
  std::vector<std::string> names;
  std::size_t from = 0;
  // The bound takes in path.size(), where the search finds no slash and min gives the end; from
  // then becomes size + 1 and the loop stops. "/a//b" gives "a" and "b": the pieces that start at
  // 0 and 3 are empty and are skipped.
  while (from <= path.size()) {
    const std::size_t slash = std::min(path.find('/', from), path.size());
    if (slash > from) names.emplace_back(path.substr(from, slash - from));
    from = slash + 1;
  }
  // "a" and "a/" give the same names, so this flag is all that is left of the last slash.
  trailingSlash = !path.empty() && path.back() == '/';
  return names;
}

// The inodes of the standard streams, which are no entries of the tree.
constexpr std::uint64_t kStandardInputInode = 1'000'000'000;
// One apart, so that the two streams differ from each other; nodes count up from 1 and stay below
// both until a billion have been made.
constexpr std::uint64_t kStandardOutputInode = kStandardInputInode + 1;

}  // namespace

MemoryFiles::MemoryFiles() {
  UncountedAllocations mine;
  root_ = newNode(EntryKind::kDirectory);
  // A weak link to itself: ".." at the root stays at the root, and the root does not keep itself
  // alive.
  root_->parent = root_;
  // The null device, which reads nothing and takes every write.
  Place null = make("/dev/null");
  // make has built "/dev" but only named the last component, so the device node is hung in here.
  null.parent->entries[null.name] = newNode(EntryKind::kCharacterDevice);
}

MemoryFiles::~MemoryFiles() {
  UncountedAllocations mine;
  // The directories hold their parents weakly: nothing keeps the tree but the root.
  handles_.clear();
  // Both members are emptied in the body, while `mine` is still in force; left to their own
  // destructors they would be freed after it had ended.
  root_.reset();
}

MemoryFiles::NodePtr MemoryFiles::newNode(EntryKind kind) {
  auto node = std::make_shared<Node>();
  node->kind = kind;
  node->inode = nextInode_++;
  return node;
}

// Only a directory missing on the way is an error here. A missing last component gives kNone with
// a null place.node, which createExclusive needs to make an entry and findExisting turns into
// kNotFound.
HostError MemoryFiles::find(int directory, std::string_view name, Place& place) const {
  UncountedAllocations mine;
  NodePtr at = root_;
  if (directory != kWholePath) {
    auto held = handles_.find(directory);
    if (held == handles_.end()) return HostError::kOther;
    if (held->second.use != Use::kDirectory) return HostError::kNotDirectory;
    at = held->second.node;
  }
  bool trailingSlash = false;
  std::vector<std::string> names = componentsOf(name, trailingSlash);
  // "", "/" and "//" have no components and mean the starting directory itself.
  if (names.empty()) names.push_back(".");
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    if (names[i] == ".") continue;
    if (names[i] == "..") {
      at = at->parent.lock();
      // The parent is gone when a directory held by a handle has had a directory above it replaced
      // by addFile; the link is weak and does not keep it.
      if (!at) return HostError::kNotFound;
      continue;
    }
    auto next = at->entries.find(names[i]);
    if (next == at->entries.end()) return HostError::kNotFound;
    if (next->second->kind != EntryKind::kDirectory) return HostError::kNotDirectory;
    at = next->second;
  }
  place.parent = at;
  place.name = names.back();
  place.node = nullptr;
  // For "." and ".." the entry is found without a lookup, as no directory lists them; place.parent
  // stays the directory reached, not the one that holds the entry.
  if (place.name == ".") {
    place.node = at;
  } else if (place.name == "..") {
    place.node = at->parent.lock();
  } else if (auto found = at->entries.find(place.name); found != at->entries.end()) {
    place.node = found->second;
  }
  // A name such as "FILE.TXT/" asks for a directory, so a file found there is refused; a missing
  // entry passes with a null node.
  if (trailingSlash && place.node && place.node->kind != EntryKind::kDirectory) {
    return HostError::kNotDirectory;
  }
  return HostError::kNone;
}

// Unlike find, it gives "." and ".." no meaning and would make entries of those names, so the
// test's paths must do without them.
MemoryFiles::Place MemoryFiles::make(const std::string& path) {
  UncountedAllocations mine;
  bool trailingSlash = false;
  const std::vector<std::string> names = componentsOf(path, trailingSlash);
  NodePtr at = root_;
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    // The lookup adds a null pointer for a missing name, which is filled at once. A file standing
    // on the way is replaced by a directory, where find would give kNotDirectory.
    NodePtr& next = at->entries[names[i]];
    if (!next || next->kind != EntryKind::kDirectory) {
      next = newNode(EntryKind::kDirectory);
      next->parent = at;
    }
    at = next;
  }
  Place place{at, names.empty() ? std::string() : names.back(), nullptr};
  if (auto found = at->entries.find(place.name); found != at->entries.end()) {
    place.node = found->second;
  }
  return place;
}

void MemoryFiles::addDirectory(const std::string& path) {
  UncountedAllocations mine;
  Place place = make(path);
  // The name is empty for the root, which is there already. A directory that exists keeps its
  // entries; a file of that name is replaced.
  if (place.name.empty() || (place.node && place.node->kind == EntryKind::kDirectory)) return;
  NodePtr node = newNode(EntryKind::kDirectory);
  node->parent = place.parent;
  place.parent->entries[place.name] = node;
}

void MemoryFiles::addFile(const std::string& path, const std::string& bytes) {
  UncountedAllocations mine;
  Place place = make(path);
  // Always a fresh node with a new inode and no lock, even over an existing file: handles open on
  // the old one go on with the old bytes.
  NodePtr node = newNode(EntryKind::kFile);
  node->bytes = bytes;
  node->modified = ++clock_;
  place.parent->entries[place.name] = node;
}

std::optional<std::string> MemoryFiles::fileBytes(const std::string& path) const {
  UncountedAllocations mine;
  Place place;
  if (find(kWholePath, path, place) != HostError::kNone || !place.node ||
      place.node->kind != EntryKind::kFile) {
    return std::nullopt;
  }
  return place.node->bytes;
}

std::map<std::string, std::string> MemoryFiles::filesBelow(const std::string& directory) const {
  UncountedAllocations mine;
  std::map<std::string, std::string> files;
  Place place;
  if (find(kWholePath, directory, place) != HostError::kNone || !place.node) return files;
  // A named type and not a lambda, because it has to call itself. Each level adds its name and "/"
  // to the prefix, so DEMO.EXD in DESC comes out as "DESC/DEMO.EXD"; character devices are left
  // out.
  struct Walk {
    std::map<std::string, std::string>& files;
    void operator()(const Node& node, const std::string& prefix) {
      for (const auto& [name, entry] : node.entries) {
        if (entry->kind == EntryKind::kDirectory) {
          (*this)(*entry, prefix + name + "/");
        } else if (entry->kind == EntryKind::kFile) {
          files[prefix + name] = entry->bytes;
        }
      }
    }
  };
  Walk{files}(*place.node, "");
  return files;
}

std::size_t MemoryFiles::openHandles() const { return handles_.size(); }

int MemoryFiles::give(NodePtr node, Use use) {
  UncountedAllocations mine;
  // As no number comes back, a handle used after its close finds nothing, and never another entry.
  const int handle = nextHandle_++;
  handles_.emplace(handle, Handle{std::move(node), use, 0});
  return handle;
}

// The pointer leads into handles_ and holds until that handle is erased; adding other handles does
// not move it.
MemoryFiles::Handle* MemoryFiles::handleOf(int handle) {
  auto found = handles_.find(handle);
  return found == handles_.end() ? nullptr : &found->second;
}

HostError MemoryFiles::findExisting(int directory, std::string_view name, NodePtr& node) const {
  Place place;
  if (HostError error = find(directory, name, place); error != HostError::kNone) return error;
  if (!place.node) return HostError::kNotFound;
  node = std::move(place.node);
  return HostError::kNone;
}

// The three opens of an existing entry: a directory opens only as one and only a directory does,
// nothing opens a directory for writing, and a directory opens for reading, as on the host
// (reading it gives kIsDirectory).
HostError MemoryFiles::openExisting(int directory, std::string_view name, Use use, int& handle) {
  // A failed open leaves -1 behind, whatever the caller's variable held before.
  handle = -1;
  NodePtr node;
  if (HostError error = findExisting(directory, name, node); error != HostError::kNone) {
    return error;
  }
  const bool isDirectory = node->kind == EntryKind::kDirectory;
  if (use == Use::kDirectory && !isDirectory) return HostError::kNotDirectory;
  if (use == Use::kWrite && isDirectory) return HostError::kIsDirectory;
  handle = give(std::move(node), use);
  return HostError::kNone;
}

HostError MemoryFiles::openDirectory(int directory, HostName name, int& handle) {
  return openExisting(directory, name.view(), Use::kDirectory, handle);
}

HostError MemoryFiles::openRead(int directory, HostName name, int& handle) {
  return openExisting(directory, name.view(), Use::kRead, handle);
}

HostError MemoryFiles::openWrite(int directory, HostName name, int& handle) {
  return openExisting(directory, name.view(), Use::kWrite, handle);
}

HostError MemoryFiles::createExclusive(int directory, HostName name, int& handle) {
  handle = -1;
  Place place;
  if (HostError error = find(directory, name.view(), place); error != HostError::kNone) {
    return error;
  }
  // Any kind of entry takes the name, a directory as well as a file.
  if (place.node) return HostError::kExists;
  UncountedAllocations mine;
  NodePtr node = newNode(EntryKind::kFile);
  node->modified = ++clock_;
  // The tree gets a copy of the pointer, the handle the original; moving it first would list a
  // null entry.
  place.parent->entries[place.name] = node;
  handle = give(std::move(node), Use::kWrite);
  return HostError::kNone;
}

HostError MemoryFiles::openStandard(int stream, int& handle) {
  handle = -1;
  if (stream != 0 && stream != 1) return HostError::kOther;
  // Streams have no node, so every use of held->node must first rule them out by the use or by a
  // null test.
  handle = give(nullptr, stream == 0 ? Use::kStandardInput : Use::kStandardOutput);
  return HostError::kNone;
}

HostError MemoryFiles::identify(int handle, FileIdentity& identity) {
  const Handle* held = handleOf(handle);
  if (!held) return HostError::kOther;
  // One device for everything, so two identities differ by their inode alone.
  identity.device = 1;
  if (held->use == Use::kStandardInput || held->use == Use::kStandardOutput) {
    identity.inode = held->use == Use::kStandardInput ? kStandardInputInode : kStandardOutputInode;
    identity.kind = EntryKind::kCharacterDevice;
    identity.characterDevice = true;
    return HostError::kNone;
  }
  identity.inode = held->node->inode;
  identity.kind = held->node->kind;
  identity.characterDevice = held->node->kind == EntryKind::kCharacterDevice;
  identity.modified = held->node->modified;
  return HostError::kNone;
}

HostError MemoryFiles::read(int handle, char* buffer, std::size_t size, std::size_t& got) {
  got = 0;
  Handle* held = handleOf(handle);
  if (!held || (held->use != Use::kRead && held->use != Use::kStandardInput)) {
    return HostError::kOther;
  }
  if (held->use == Use::kRead && held->node->kind == EntryKind::kDirectory) {
    return HostError::kIsDirectory;
  }
  const std::string& bytes = held->use == Use::kStandardInput ? standardInput : held->node->bytes;
  // The position can lie past the end when another handle has cut the file; without this test the
  // subtraction would wrap round. At or past the end the answer is kNone with got at 0. "abc" read
  // by twos gives 2, 1 and 0 bytes.
  if (held->position < bytes.size()) {
    got = std::min(size, bytes.size() - held->position);
    std::memcpy(buffer, bytes.data() + held->position, got);
    held->position += got;
  }
  return HostError::kNone;
}

HostError MemoryFiles::write(int handle, const char* data, std::size_t size, std::size_t& written) {
  written = 0;
  Handle* held = handleOf(handle);
  if (!held || (held->use != Use::kWrite && held->use != Use::kStandardOutput)) {
    return HostError::kOther;
  }
  UncountedAllocations mine;
  if (held->use == Use::kStandardOutput) {
    standardOutput.append(data, size);
  } else if (held->node->kind == EntryKind::kFile) {
    std::string& bytes = held->node->bytes;
    // Grows the file only as far as the write reaches: 3 bytes at position 2 of "abc" make it 5
    // long. If the file was cut behind this handle's back, the gap up to the position fills with
    // zero bytes. After this the range to replace lies wholly inside.
    if (bytes.size() < held->position + size) bytes.resize(held->position + size);
    bytes.replace(held->position, size, data, size);
    held->position += size;
    if (size > 0) held->node->modified = ++clock_;
  }
  // The null device comes here with nothing stored, yet reports every byte as taken.
  written = size;
  return HostError::kNone;
}

HostError MemoryFiles::truncateToEmpty(int handle) {
  Handle* held = handleOf(handle);
  // Only a file can be cut.
  if (!held || held->use != Use::kWrite || held->node->kind != EntryKind::kFile) {
    return HostError::kOther;
  }
  held->node->bytes.clear();
  // Without this the next write would land at the old position and put zero bytes before it. Other
  // handles keep their positions.
  held->position = 0;
  held->node->modified = ++clock_;
  return HostError::kNone;
}

// As flock: any open of an entry may lock it, except a directory's, which opens nothing for
// reading or writing; the standard streams are no entries and lock nothing.
HostError MemoryFiles::lockExclusive(int handle) {
  Handle* held = handleOf(handle);
  if (!held || held->use == Use::kDirectory) return HostError::kOther;
  if (!held->node) return HostError::kNone;
  // The holder may lock again and succeeds; another handle is turned away even though it belongs
  // to the same process.
  if (held->node->lockedBy >= 0 && held->node->lockedBy != handle) return HostError::kLocked;
  held->node->lockedBy = handle;
  return HostError::kNone;
}

HostError MemoryFiles::close(int handle) {
  UncountedAllocations mine;
  Handle* held = handleOf(handle);
  if (!held) return HostError::kOther;
  // Must come before the erase, which ends `held`. A lock left on the node would stay for good,
  // since its handle number is never given again.
  if (held->node && held->node->lockedBy == handle) held->node->lockedBy = -1;
  handles_.erase(handle);
  return HostError::kNone;
}

HostError MemoryFiles::entryKind(int directory, HostName name, EntryKind& kind) {
  kind = EntryKind::kMissing;
  Place place;
  const HostError error = find(directory, name.view(), place);
  // A directory missing on the way means that the entry is missing too, which is an answer and not
  // an error. A file on the way stays an error, kNotDirectory.
  if (error == HostError::kNotFound) return HostError::kNone;
  if (error != HostError::kNone) return error;
  if (place.node) kind = place.node->kind;
  return HostError::kNone;
}

HostError MemoryFiles::listDirectory(int directory, HostName name,
                                     std::vector<std::string>& names) {
  names.clear();
  NodePtr node;
  if (HostError error = findExisting(directory, name.view(), node); error != HostError::kNone) {
    return error;
  }
  if (node->kind != EntryKind::kDirectory) return HostError::kNotDirectory;
  // The names come in byte order, without "." and "..". No UncountedAllocations stands here, so
  // these copies count as the program's.
  for (const auto& entry : node->entries) names.push_back(entry.first);
  return HostError::kNone;
}

// Asking does not move the clock: the answer equals the time of the latest change, or 0 before the
// first.
std::int64_t MemoryFiles::fileTime() { return clock_; }

bool MemoryFiles::canQueryFreeSpace(const std::string& hostDirectory) {
  Place place;
  return find(kWholePath, hostDirectory, place) == HostError::kNone && place.node &&
         place.node->kind == EntryKind::kDirectory;
}

}  // namespace duskave::testing
