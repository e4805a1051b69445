// Turns a path as the program passes it into its full path: drive, directories and name,
// upper case, "." and ".." removed, every name shaped to 8.3.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/run_time_error.h"
#include "ports/drive_queries.h"

namespace duskave {

// Why a resolution refused a path, for what the run says about it at its end: the rule of the
// names it broke (kBadFileName) or what is wrong with its drive (kDeviceUnavailable), and the
// position in the path, as it was given, of the character at fault.
struct PathRefusal {
  enum class Reason : std::uint8_t {
    kNone,
    // The drive, refused with kDeviceUnavailable:
    kDriveNotALetter,     // the character before ":" is no letter
    kDriveMissing,        // the drive does not exist
    kNoCurrentDirectory,  // the drive's current directory cannot be read
    // The names, refused with kBadFileName:
    kTooLong,             // the full path would pass 129 characters
    kForbiddenCharacter,  // a character that no name may hold
    kNameTooLong,         // a "." after more than 8 characters of a name
    kSecondDot,           // a second "." in a name
    kLeadingDot,          // a name beginning with "." (other than "." and "..")
    kAboveRoot,           // ".." above the drive's root
    kWildcard,            // "*" or "?" in the last name
  };
  Reason reason = Reason::kNone;
  std::size_t at = 0;
};

// The error a resolution raises when it refuses a path (kBadFileName or kDeviceUnavailable, at
// the call in progress), with why and where.
class PathRefused : public RunTimeError {
 public:
  PathRefused(ErrorCode code, PathRefusal refusal) : RunTimeError(code), refusal_(refusal) {}
  const PathRefusal& refusal() const { return refusal_; }

 private:
  PathRefusal refusal_;
};

// Resolves one path after another, each to its full path, and keeps a directory part (the text
// up to a path's last separator) with its full form: a path that begins with that text, on the
// same drive and from the same current directory, takes only the characters after it, and
// resolves to what it resolves to alone. A run opens one description file after another in one
// directory.
class PathResolver {
 public:
  // The longest full path: drive, ":", directories and name.
  static constexpr std::size_t kMaxFullPath = 129;

  explicit PathResolver(DriveQueries& drives) : drives_(drives) {}

  // Into `full`, whose store is used again (path must not lie in it); on an error `full` is
  // left as it was. Gives where the last name of the full path begins, after its last
  // separator. A path refused raises PathRefused: kBadFileName or kDeviceUnavailable.
  std::size_t resolve(std::string_view path, std::string& full);

 private:
  DriveQueries& drives_;
  // The directory part kept: the drive (0 while none is kept), the current directory it
  // started from (nothing for a path from the root), the text as typed after the drive and the
  // size of its full form, which the buffer begins with. Replaced by the directory part of
  // every path that does not begin with it.
  char keptDrive_ = 0;
  std::optional<std::string> keptDirectory_;
  std::string keptPart_;
  std::size_t keptFullSize_ = 0;
  // Where each full path is built, after the full form of the directory part kept.
  std::array<char, kMaxFullPath> built_;
};

}  // namespace duskave
