// Drive queries for tests: the drives that exist, the current one, and the current directory
// of each (nothing: it cannot be read); the drives asked about are kept in order.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ports/drive_queries.h"

namespace duskave::testing {

class FakeDrives : public DriveQueries {
 public:
  char currentDrive() override { return current; }
  bool driveExists(char drive) override {
    asked.push_back(drive);
    return existing.find(drive) != std::string::npos;
  }
  std::optional<std::string> currentDirectory(char drive) override {
    auto found = directories.find(drive);
    return found == directories.end() ? std::string() : found->second;
  }

  char current = 'C';
  std::string existing = "C";  // the letters of the drives that exist
  // By drive; a drive not named here is at its root.
  std::map<char, std::optional<std::string>> directories;
  std::vector<char> asked;
};

}  // namespace duskave::testing
