/*
 * Hands out one file of the in-memory file system piece by piece, calling the test before each
 * read. Adding the file keeps its piece ends here, opening it marks the handle and rewinds, and
 * reads on other handles go straight to the base class.
 */
#include "support/paced_files.h"

#include <algorithm>
#include <utility>

namespace duskave::testing {

void PacedFiles::addPacedFile(const std::string& path, const std::vector<std::string>& pieces,
                              std::function<void(std::size_t)> beforeRead) {
  std::string bytes;
  pieceEnds_.clear();
  for (const std::string& piece : pieces) {
    bytes += piece;
    pieceEnds_.push_back(bytes.size());
  }
  addFile(path, bytes);
  path_ = path;
  beforeRead_ = std::move(beforeRead);
}

HostError PacedFiles::openRead(int directory, HostName name, int& handle) {
  const HostError error = MemoryFiles::openRead(directory, name, handle);
  // The run names the file by its whole path, or by its last name in a directory's handle.
  const std::string_view opened = name.view();
  // The slash must stand before the name, so A.TXT matches LIST/A.TXT but not LIST/BA.TXT.
  const bool paced = directory == kWholePath
                         ? opened == path_
                         : path_.size() > opened.size() && path_.ends_with(opened) &&
                               path_[path_.size() - opened.size() - 1] == '/';
  if (error == HostError::kNone && paced) {
    handle_ = handle;
    position_ = 0;
  }
  return error;
}

HostError PacedFiles::read(int handle, char* buffer, std::size_t size, std::size_t& got) {
  if (handle != handle_) return MemoryFiles::read(handle, buffer, size, got);
  // With ends 3 and 7 and position 3, this finds 7: one piece is done and at most 4 bytes follow.
  // Empty pieces are passed over but counted.
  const auto piece = std::upper_bound(pieceEnds_.begin(), pieceEnds_.end(), position_);
  beforeRead_(static_cast<std::size_t>(piece - pieceEnds_.begin()));
  if (piece != pieceEnds_.end()) size = std::min(size, *piece - position_);
  const HostError error = MemoryFiles::read(handle, buffer, size, got);
  position_ += got;
  return error;
}

}  // namespace duskave::testing
