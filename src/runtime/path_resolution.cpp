#include "runtime/path_resolution.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

#include "base/ascii.h"
#include "base/run_time_error.h"

namespace duskave {

namespace {

constexpr std::size_t kMaxFullPath = PathResolver::kMaxFullPath;
constexpr std::size_t kMaxNamePart = 8;
constexpr std::size_t kMaxExtension = 3;

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// What a character of a path is to the resolution; one table look-up per character.
enum class CharKind : std::uint8_t { kPlain, kSeparator, kForbidden, kDot, kWildcard };

constexpr std::array<CharKind, 256> kCharKinds = [] {
  std::array<CharKind, 256> kinds{};
  for (int c = 0; c < 0x20; ++c) kinds[c] = CharKind::kForbidden;
  for (char c : std::string_view("\"+,:;<=>[]|")) {
    kinds[static_cast<unsigned char>(c)] = CharKind::kForbidden;
  }
  kinds['\\'] = CharKind::kSeparator;
  kinds['/'] = CharKind::kSeparator;
  kinds['.'] = CharKind::kDot;
  kinds['*'] = CharKind::kWildcard;
  kinds['?'] = CharKind::kWildcard;
  return kinds;
}();

CharKind kindOf(char c) { return kCharKinds[static_cast<unsigned char>(c)]; }

// The character that a plain name character is in a full path, its upper-case form; 0 for every
// other character, which needs handling of its own.
constexpr std::array<char, 256> kNameCharacters = [] {
  std::array<char, 256> names{};
  for (int c = 1; c < 256; ++c) {
    if (kCharKinds[c] == CharKind::kPlain) names[c] = toUpperAscii(static_cast<char>(c));
  }
  return names;
}();

using Reason = PathRefusal::Reason;

// What the builder throws when the path breaks a rule: the reason, and the character of the
// path as given at which it broke it (null where that is the path's end, or the wildcard of its
// last name). The resolution raises it as a PathRefused of kBadFileName.
struct Refused {
  Reason reason;
  const char* at;
};

[[noreturn]] void refuse(Reason reason, const char* at) { throw Refused{reason, at}; }

// Builds a full path one character at a time, in a buffer of the longest full path. The
// component being built is everything after the last separator; its shape (leading dots, name
// part, extension, wildcard) is tracked as it grows.
class FullPathBuilder {
 public:
  // The drive and ":", then, for a path relative to the drive's current directory, "\", the
  // directory and "\" (a single "\" for the root).
  FullPathBuilder(char* full, char drive, const std::string* directory) : full_(full) {
    full_[0] = drive;
    full_[1] = ':';
    size_ = 2;
    if (directory != nullptr) {
      const std::size_t needed = 1 + (directory->empty() ? 0 : directory->size() + 1);
      if (size_ + needed > kMaxFullPath) refuse(Reason::kTooLong, nullptr);
      full_[size_++] = '\\';
      if (!directory->empty()) {
        std::memcpy(full_ + size_, directory->data(), directory->size());
        size_ += directory->size();
        full_[size_++] = '\\';
      }
    }
    componentStart_ = findComponentStart(size_);
  }

  // Goes on from the full form of a directory part built before, the first `size` characters of
  // the buffer, which end where a component begins (after a separator, or after the start
  // above).
  FullPathBuilder(char* full, std::size_t size) : full_(full), size_(size), componentStart_(size) {}

  // The size of the full form of the directory part taken so far: everything before the
  // component being built. All that the characters after the last separator build on.
  std::size_t directoryPartSize() const { return componentStart_; }
  // How many characters of the text takeAll was given lie up to its last separator, that one
  // included; 0 when it had none.
  std::size_t typedPartSize() const { return typedPartSize_; }

  // The character at `at` of the path.
  void take(const char* at) {
    const char c = *at;
    const CharKind kind = kindOf(c);
    switch (kind) {
      case CharKind::kSeparator:
        append(c, at);
        endComponent(at);
        return;
      case CharKind::kForbidden:
        refuse(Reason::kForbiddenCharacter, at);
      case CharKind::kDot:
        takeDot(at);
        return;
      default:
        break;
    }
    // Nothing may follow a leading "." or "..": no name begins with ".".
    if (dots_ > 0) refuse(Reason::kLeadingDot, at);
    if (!inExtension_ && nameLength_ == kMaxNamePart) {
      // The ninth character of a name without "." starts the extension.
      append('.', at);
      inExtension_ = true;
    }
    if (inExtension_) {
      // Characters beyond the third of an extension are dropped; they mark nothing.
      if (extensionLength_ == kMaxExtension) return;
      ++extensionLength_;
    } else {
      ++nameLength_;
    }
    if (kind == CharKind::kWildcard) wildcard_ = true;
    append(toUpperAscii(c), at);
  }

  // Takes the characters of the path in turn. A run of name characters that the name part or
  // the extension has room for is taken in one step: none of them can fail, end the component
  // or start the extension, so the result is that of taking them one at a time.
  void takeAll(std::string_view path) {
    std::size_t i = 0;
    while (i < path.size()) {
      const std::size_t partRoom =
          inExtension_ ? kMaxExtension - extensionLength_ : kMaxNamePart - nameLength_;
      if (dots_ == 0 && partRoom > 0) {
        // As far as the full path has room, too: the character after that fails as it would.
        const std::size_t limit = std::min({path.size() - i, partRoom, kMaxFullPath - size_});
        // Through local pointers: a character stored is known to change nothing else.
        const char* from = path.data() + i;
        char* to = full_ + size_;
        std::size_t n = 0;
        for (; n < limit; ++n) {
          const char c = kNameCharacters[static_cast<unsigned char>(from[n])];
          if (c == 0) break;
          to[n] = c;
        }
        if (n > 0) {
          size_ += n;
          (inExtension_ ? extensionLength_ : nameLength_) += n;
          i += n;
          continue;
        }
      }
      const char* at = path.data() + i++;
      take(at);
      if (isSeparator(*at)) typedPartSize_ = i;
    }
  }

  // Takes a name of the common shape at the start of a component as the whole rest of the path:
  // 1 to 8 plain name characters, and perhaps "." and 1 to 3 more, for which the full path has
  // room. It builds what taking the characters one at a time builds, in one pass; for any other
  // text it takes nothing and gives false, and the text is taken the general way.
  bool takePlainName(std::string_view name) {
    const std::size_t size = name.size();
    if (size > kMaxNamePart + 1 + kMaxExtension || size > kMaxFullPath - size_) return false;
    const char* from = name.data();
    char* to = full_ + size_;
    const std::size_t namePartEnd = std::min(size, kMaxNamePart);
    std::size_t n = 0;
    for (; n < namePartEnd; ++n) {
      const char c = kNameCharacters[static_cast<unsigned char>(from[n])];
      if (c == 0) break;
      to[n] = c;
    }
    if (n == 0) return false;
    std::size_t extensionLength = 0;
    if (n < size) {
      // Only "." and an extension that needs no cut may follow the name part.
      extensionLength = size - n - 1;
      if (from[n] != '.' || extensionLength == 0 || extensionLength > kMaxExtension) return false;
      to[n] = '.';
      for (std::size_t i = n + 1; i < size; ++i) {
        const char c = kNameCharacters[static_cast<unsigned char>(from[i])];
        if (c == 0) return false;
        to[i] = c;
      }
    }
    size_ += size;
    nameLength_ = n;
    extensionLength_ = extensionLength;
    inExtension_ = extensionLength > 0;
    return true;
  }

  // The full path into `full`; gives where its last name begins.
  std::size_t finish(std::string& full) {
    // A last component "." or ".." goes as it would before a separator; it has none after
    // it, so the separator before it stays.
    if (dots_ > 0) endComponent(nullptr);
    if (wildcard_) refuse(Reason::kWildcard, nullptr);
    if (emptyExtension()) --size_;
    // Sized and copied into rather than assigned: a full path as long as the one before it in
    // that store (one description file after another) changes no size and needs no other care.
    full.resize(size_);
    std::memcpy(full.data(), full_, size_);
    return componentStart_;
  }

 private:
  void append(char c, const char* at) {
    if (size_ == kMaxFullPath) refuse(Reason::kTooLong, at);
    full_[size_++] = c;
  }

  void takeDot(const char* at) {
    bool componentEmpty = size_ == componentStart_;
    if (componentEmpty || dots_ > 0) {
      // "." and ".." only; a third leading "." is no name at all.
      if (dots_ == 2) refuse(Reason::kLeadingDot, at);
      append('.', at);
      ++dots_;
      return;
    }
    // A second "."; the resolution tells it from the first "." after more than 8 characters,
    // whose ninth began the extension.
    if (inExtension_) refuse(Reason::kSecondDot, at);
    append('.', at);
    inExtension_ = true;
  }

  // A name whose "." has nothing after it: the name is the name without its dot.
  bool emptyExtension() const { return inExtension_ && extensionLength_ == 0; }

  // The current component is complete, its separator appended (at `at`; null at the path's
  // end): "." goes with the separator after it, ".." with the component before it, and the dot
  // of an empty extension goes.
  void endComponent(const char* at) {
    if (emptyExtension()) {
      full_[size_ - 2] = full_[size_ - 1];
      --size_;
    } else if (dots_ == 1) {
      size_ = componentStart_;
    } else if (dots_ == 2) {
      // componentStart_ - 1 is the separator before "..". The component before it starts
      // after the separator before that; the drive's root separator has none before it.
      std::size_t separatorBefore = componentStart_ - 1;
      if (!hasSeparatorBefore(separatorBefore)) refuse(Reason::kAboveRoot, at);
      size_ = findComponentStart(separatorBefore);
    }
    componentStart_ = size_;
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

  char* const full_;
  std::size_t size_ = 0;
  std::size_t componentStart_ = 0;
  int dots_ = 0;  // 1 or 2 while the component is "." or ".."
  std::size_t nameLength_ = 0;
  std::size_t extensionLength_ = 0;
  bool inExtension_ = false;
  bool wildcard_ = false;
  std::size_t typedPartSize_ = 0;
};

// A drive refused: kDeviceUnavailable. The drive and the current directory are asked for every
// path, as a full resolution asks for them; only the characters of the directory part are
// taken from what was kept.
[[noreturn]] void refuseDrive(PathRefusal::Reason reason) {
  throw PathRefused(kDeviceUnavailable, {reason, 0});
}

// A name refused: kBadFileName, with where the refusal lies in the path as given (`at`; null:
// its end), and a second "." told from the first "." of a name whose ninth character began its
// extension: that name has more than 8 characters before its ".".
[[noreturn]] void refuseName(std::string_view path, PathRefusal::Reason reason, const char* at) {
  std::size_t position = at != nullptr ? static_cast<std::size_t>(at - path.data()) : path.size();
  if (at == nullptr && reason == Reason::kWildcard) {
    position = path.find_first_of("*?", path.find_last_of("\\/:") + 1);
  }
  if (reason == Reason::kSecondDot) {
    const std::size_t start = path.find_last_of("\\/:", position) + 1;
    if (path.substr(start, position - start).find('.') == std::string_view::npos) {
      reason = Reason::kNameTooLong;
    }
  }
  throw PathRefused(kBadFileName, {reason, std::min(position, path.size())});
}

}  // namespace

std::size_t PathResolver::resolve(std::string_view path, std::string& full) {
  const std::string_view typed = path;
  char drive;
  if (path.size() >= 2 && path[1] == ':') {
    drive = toUpperAscii(path[0]);
    if (drive < 'A' || drive > 'Z') refuseDrive(Reason::kDriveNotALetter);
    path.remove_prefix(2);
  } else {
    drive = drives_.currentDrive();
  }
  if (!drives_.driveExists(drive)) refuseDrive(Reason::kDriveMissing);

  std::optional<std::string> directory;
  if (path.empty() || !isSeparator(path.front())) {
    directory = drives_.currentDirectory(drive);
    if (!directory) refuseDrive(Reason::kNoCurrentDirectory);
  }

  // What a character of the path adds depends only on what was built before it, so a path
  // that begins with the directory part kept, on the same drive from the same start, goes on
  // from that part's full form, which the buffer begins with. The comparison is written out,
  // since starts_with is called here rather than inlined (bench/README.md).
  const bool resumed = drive == keptDrive_ && directory == keptDirectory_ &&
                       path.size() >= keptPart_.size() &&
                       std::memcmp(path.data(), keptPart_.data(), keptPart_.size()) == 0;
  const std::size_t from = resumed ? keptPart_.size() : 0;
  // Nothing is kept while the buffer is built in: ".." may write over the part kept, and a
  // resolution that fails half way keeps nothing.
  keptDrive_ = 0;
  try {
    FullPathBuilder builder =
        resumed ? FullPathBuilder(built_.data(), keptFullSize_)
                : FullPathBuilder(built_.data(), drive, directory ? &*directory : nullptr);
    // In the directory kept, the rest is most often a file name of the common shape.
    const std::string_view rest(path.data() + from, path.size() - from);
    if (!resumed || !builder.takePlainName(rest)) builder.takeAll(rest);
    // The path's directory part, resolved now, is kept unless it is the one kept already.
    if (!resumed || builder.typedPartSize() > 0) {
      keptDirectory_ = std::move(directory);
      keptPart_.assign(path.data(), from + builder.typedPartSize());
      keptFullSize_ = builder.directoryPartSize();
    }
    keptDrive_ = drive;
    // What is left to do writes nothing before the component being built.
    return builder.finish(full);
  } catch (const Refused& refused) {
    refuseName(typed, refused.reason, refused.at);
  }
}

}  // namespace duskave
