// A fresh directory for one test, removed with everything in it at the end of the test. It
// lies in /dev/shm when the host has it, in the system's temporary directory otherwise.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace duskave {

class TempDirectory {
 public:
  TempDirectory();
  ~TempDirectory();
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string string() const { return path_.string(); }

  // Creates a file holding the text, with the directories it needs.
  void writeFile(const std::filesystem::path& relative, const std::string& text = "") const;
  // The text of a file below the directory.
  std::string readFile(const std::filesystem::path& relative) const;
  bool exists(const std::filesystem::path& relative) const;
  // The regular files below the directory, as relative paths, sorted.
  std::vector<std::string> files() const;

 private:
  std::filesystem::path path_;
};

// A whole file's bytes; "" when it cannot be read.
std::string readWholeFile(const std::filesystem::path& path);
void writeWholeFile(const std::filesystem::path& path, std::string_view bytes);

}  // namespace duskave
