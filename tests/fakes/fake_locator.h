// A locator for unit tests of the channels: drive C: is a host directory and a full path's
// names are the host names as they stand (upper case), each file reached by its whole host
// path, so that the host is asked for the file's open and little else: no directory handles
// held, no listings. A last component NUL is the null device. It can leave out what the
// host's locator always does, to show that the channels do not rely on it: the identity of a
// file that existed, and the refusal of a directory opened for input.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "ports/file_locator.h"

namespace duskave::testing {

class FakeLocator : public FileLocator {
 public:
  FakeLocator(HostFiles& host, std::string root) : host_(host), root_(std::move(root)) {}

  bool reportIdentity = true;     // hands back the identity of a file that existed
  bool refuseDirectories = true;  // as the host's locator does when it looks the name up
  // Full paths asked for that are not on drive C: (none should come: it is the only drive).
  int otherDrives = 0;

  // The host path of a full path on drive C:.
  std::string hostPath(const std::string& fullPath) const {
    std::string rest = fullPath.substr(2);
    for (char& c : rest) {
      if (c == '\\') c = '/';
    }
    if (rest == "/NUL" || (rest.size() > 4 && rest.substr(rest.size() - 4) == "/NUL")) {
      return "/dev/null";
    }
    return root_ + rest;
  }

  HostError openForInput(const std::string& fullPath, std::size_t /*nameStart*/,
                         OpenedFile& opened) override {
    if (fullPath.compare(0, 2, "C:") != 0) ++otherDrives;
    const std::string path = hostPath(fullPath);
    EntryKind kind = EntryKind::kMissing;
    if (refuseDirectories && host_.entryKind(kWholePath, path, kind) == HostError::kNone &&
        kind == EntryKind::kDirectory) {
      return HostError::kIsDirectory;
    }
    HostError e = host_.openRead(kWholePath, path, opened.handle);
    if (e == HostError::kNotFound && !parentIsDirectory(path)) e = HostError::kNotDirectory;
    if (e == HostError::kNone) fillIdentity(opened);
    return e;
  }

  HostError openForOutput(const std::string& fullPath, std::size_t /*nameStart*/,
                          OpenedFile& opened) override {
    if (fullPath.compare(0, 2, "C:") != 0) ++otherDrives;
    const std::string path = hostPath(fullPath);
    HostError e = host_.createExclusive(kWholePath, path, opened.handle);
    if (e == HostError::kNone) {
      opened.created = true;
      return e;
    }
    if (e != HostError::kExists) return e;
    e = host_.openWrite(kWholePath, path, opened.handle);
    if (e == HostError::kNone) fillIdentity(opened);
    return e;
  }

  // Drive C: alone is known, as the host directory it was given.
  HostPlace hostPlace(std::string_view fullPath) const override {
    if (fullPath.substr(0, 2) != "C:") return {};
    return {hostPath(std::string(fullPath)), root_.size()};
  }

 private:
  bool parentIsDirectory(const std::string& path) {
    EntryKind kind = EntryKind::kMissing;
    return host_.entryKind(kWholePath, path.substr(0, path.rfind('/')), kind) == HostError::kNone &&
           kind == EntryKind::kDirectory;
  }

  void fillIdentity(OpenedFile& opened) {
    if (!reportIdentity) return;
    if (host_.identify(opened.handle, opened.identity) == HostError::kNone) {
      opened.identityKnown = true;
    }
  }

  HostFiles& host_;
  std::string root_;
};

}  // namespace duskave::testing
