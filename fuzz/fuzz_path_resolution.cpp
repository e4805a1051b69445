// Path resolution of arbitrary paths against drives A: and C: (current C:, directory
// BBS\FILES): the result is a full path of at most 129 characters, upper case, drive letter and
// ":" first; the only failures are kBadFileName and kDeviceUnavailable. A resolver
// that took another path first resolves it, or fails, just the same, and tells where the last
// name begins: after the last separator.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fakes/fake_drives.h"
#include "fuzz_check.h"
#include "runtime/path_resolution.h"
#include "support/full_paths.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace duskave;
  const std::string_view path(reinterpret_cast<const char*>(data), size);
  testing::FakeDrives drives;
  drives.existing = "AC";
  drives.directories['C'] = "BBS\\FILES";
  // A resolver that took the path's first half before gives what a resolution of its own gives.
  PathResolver resolver(drives);
  std::string first;
  try {
    resolver.resolve(path.substr(0, path.size() / 2), first);
  } catch (const RunTimeError&) {
  }
  std::string again;
  std::size_t nameStart = 0;
  ErrorCode againCode = kNoError;
  try {
    nameStart = resolver.resolve(path, again);
  } catch (const RunTimeError& error) {
    againCode = error.code();
  }
  try {
    const std::string full = testing::resolvePath(path, drives);
    fuzz::check(againCode == kNoError && again == full, "a resolver that gives another result");
    fuzz::check(nameStart == full.find_last_of("\\/") + 1, "a last name that begins elsewhere");
    fuzz::check(full.size() >= 3 && full.size() <= 129, "a full path of a wrong length");
    fuzz::check(full[0] == 'A' || full[0] == 'C', "a full path on a drive that does not exist");
    fuzz::check(full[1] == ':' && (full[2] == '\\' || full[2] == '/'), "no root after the drive");
    for (char c : full) fuzz::check(!(c >= 'a' && c <= 'z'), "a lower-case letter");
    // A full path resolves to itself.
    fuzz::check(testing::resolvePath(full, drives) == full, "a full path that resolves to another");
  } catch (const RunTimeError& error) {
    fuzz::check(againCode == error.code(), "a resolver that fails otherwise");
    fuzz::checkKnownError(error);
    fuzz::check(error.code() == kBadFileName || error.code() == kDeviceUnavailable,
                "a resolution error other than 64 and 68");
  }
  return 0;
}
