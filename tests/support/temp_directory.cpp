/*
 * Gives each test its own uniquely named directory and deletes the whole tree when the object
 * goes. The member functions take paths relative to that directory and join them to its root,
 * while the two free functions take a path as given. All reading and writing is binary, so bytes
 * pass unchanged.
 */
#include "support/temp_directory.h"

#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace duskave {

TempDirectory::TempDirectory() {
  std::filesystem::path base = std::filesystem::is_directory("/dev/shm")
                                   ? std::filesystem::path("/dev/shm")
                                   : std::filesystem::temp_directory_path();
  std::string pattern = (base / "duskave-test-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so afterwards the pattern holds the real directory
  // name.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp " + pattern);
  path_ = pattern;
}

TempDirectory::~TempDirectory() {
  // The overload with an error code reports a failed removal without throwing, which a destructor
  // must not do.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void TempDirectory::writeFile(const std::filesystem::path& relative,
                              const std::string& text) const {
  std::filesystem::path full = path_ / relative;
  std::filesystem::create_directories(full.parent_path());
  // The temporary stream closes at the end of this statement, so the text is written out before
  // the method returns.
  std::ofstream(full, std::ios::binary) << text;
}

std::string TempDirectory::readFile(const std::filesystem::path& relative) const {
  return readWholeFile(path_ / relative);
}

bool TempDirectory::exists(const std::filesystem::path& relative) const {
  return std::filesystem::exists(path_ / relative);
}

std::vector<std::string> TempDirectory::files() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path_)) {
    if (entry.is_regular_file()) {
      names.push_back(std::filesystem::relative(entry.path(), path_).string());
    }
  }
  // Directory iteration has no fixed order; sorting lets tests compare the whole list.
  std::sort(names.begin(), names.end());
  return names;
}

std::string readWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeWholeFile(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace duskave
