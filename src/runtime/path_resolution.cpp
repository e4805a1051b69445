#include "runtime/path_resolution.h"

#include <cstddef>

#include "runtime/run_time_error.h"

namespace duskave {

namespace {

// The longest full path: drive, ":", directories and name.
constexpr std::size_t kMaxFullPath = 129;
constexpr std::size_t kMaxNamePart = 8;
constexpr std::size_t kMaxExtension = 3;

bool isSeparator(char c) { return c == '\\' || c == '/'; }

bool isLowerLetter(char c) { return c >= 'a' && c <= 'z'; }

char toUpper(char c) { return isLowerLetter(c) ? static_cast<char>(c - 'a' + 'A') : c; }

bool isForbidden(char c) {
  if (static_cast<unsigned char>(c) < 0x20) return true;
  switch (c) {
    case '"':
    case '+':
    case ',':
    case ':':
    case ';':
    case '<':
    case '=':
    case '>':
    case '[':
    case ']':
    case '|':
      return true;
    default:
      return false;
  }
}

// Builds a full path one character at a time. The component being built is everything after
// the last separator in `full`; its shape (leading dots, name part, extension, wildcard) is
// tracked as it grows.
class FullPathBuilder {
 public:
  explicit FullPathBuilder(std::string start) : full_(std::move(start)) {
    if (full_.size() > kMaxFullPath) raiseError(kBadFileName);
    componentStart_ = findComponentStart(full_.size());
  }

  void take(char c) {
    if (isSeparator(c)) {
      append(c);
      endComponent();
      return;
    }
    if (isForbidden(c)) raiseError(kBadFileName);
    if (c == '.') {
      takeDot();
      return;
    }
    // Nothing may follow a leading "." or "..": no name begins with ".".
    if (dots_ > 0) raiseError(kBadFileName);
    if (!inExtension_ && nameLength_ == kMaxNamePart) {
      // The ninth character of a name without "." starts the extension.
      append('.');
      inExtension_ = true;
    }
    if (inExtension_) {
      // Characters beyond the third of an extension are dropped; they mark nothing.
      if (extensionLength_ == kMaxExtension) return;
      ++extensionLength_;
    } else {
      ++nameLength_;
    }
    if (c == '*' || c == '?') wildcard_ = true;
    append(toUpper(c));
  }

  std::string finish() {
    // A last component "." or ".." goes as it would before a separator; it has none after
    // it, so the separator before it stays.
    if (dots_ > 0) endComponent();
    if (wildcard_) raiseError(kBadFileName);
    return std::move(full_);
  }

 private:
  void append(char c) {
    full_.push_back(c);
    if (full_.size() > kMaxFullPath) raiseError(kBadFileName);
  }

  void takeDot() {
    bool componentEmpty = full_.size() == componentStart_;
    if (componentEmpty || dots_ > 0) {
      // "." and ".." only; a third leading "." is no name at all.
      if (dots_ == 2) raiseError(kBadFileName);
      append('.');
      ++dots_;
      return;
    }
    if (inExtension_) raiseError(kBadFileName);
    append('.');
    inExtension_ = true;
  }

  // The current component is complete: "." goes with the separator after it, ".." with the
  // component before it.
  void endComponent() {
    if (dots_ == 1) {
      full_.resize(componentStart_);
    } else if (dots_ == 2) {
      // componentStart_ - 1 is the separator before "..". The component before it starts
      // after the separator before that; the drive's root separator has none before it.
      std::size_t separatorBefore = componentStart_ - 1;
      if (!hasSeparatorBefore(separatorBefore)) raiseError(kBadFileName);
      full_.resize(findComponentStart(separatorBefore));
    }
    componentStart_ = full_.size();
    dots_ = 0;
    nameLength_ = 0;
    extensionLength_ = 0;
    inExtension_ = false;
    wildcard_ = false;
  }

  // Whether a separator stands before position `position` (after the drive and ":").
  bool hasSeparatorBefore(std::size_t position) const {
    for (std::size_t i = position; i > 2; --i) {
      if (isSeparator(full_[i - 1])) return true;
    }
    return false;
  }

  // Where the component that ends at `end` begins: after the last separator before it.
  std::size_t findComponentStart(std::size_t end) const {
    std::size_t i = end;
    while (i > 2 && !isSeparator(full_[i - 1])) --i;
    return i;
  }

  std::string full_;
  std::size_t componentStart_ = 0;
  int dots_ = 0;  // 1 or 2 while the component is "." or ".."
  std::size_t nameLength_ = 0;
  std::size_t extensionLength_ = 0;
  bool inExtension_ = false;
  bool wildcard_ = false;
};

}  // namespace

std::string resolvePath(std::string_view path, DriveQueries& drives) {
  char drive;
  if (path.size() >= 2 && path[1] == ':') {
    drive = toUpper(path[0]);
    if (drive < 'A' || drive > 'Z') raiseError(kDeviceUnavailable);
    path.remove_prefix(2);
  } else {
    drive = drives.currentDrive();
  }
  if (!drives.driveExists(drive)) raiseError(kDeviceUnavailable);

  std::string start{drive, ':'};
  // One allocation for the whole full path, whatever it grows to.
  start.reserve(kMaxFullPath + 1);
  if (path.empty() || !isSeparator(path.front())) {
    auto directory = drives.currentDirectory(drive);
    if (!directory) raiseError(kDeviceUnavailable);
    start += '\\';
    if (!directory->empty()) {
      start += *directory;
      start += '\\';
    }
  }

  FullPathBuilder builder(std::move(start));
  for (char c : path) builder.take(c);
  return builder.finish();
}

}  // namespace duskave
