// Creating many description files in one directory: the full-path resolution and the host
// file lookup against a plain POSIX program that creates the same files by name, relative to a
// handle on the directory (openat with O_CREAT): one name looked up per file.
// Prints the times and the ratio; run by hand: build/default/bench/path_lookup_bench [count]
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "host/drive_map.h"
#include "host/host_file_locator.h"
#include "host/mapped_drives.h"
#include "host/posix_files.h"
#include "support/full_paths.h"
#include "support/temp_directory.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string fileName(int i) { return "F" + std::to_string(i) + ".Exd"; }

}  // namespace

int main(int argc, char** argv) {
  int count = argc > 1 ? std::atoi(argv[1]) : 200000;
  const duskave::TempDirectory scratch;  // on tmpfs where the host has it
  const fs::path& root = scratch.path();
  fs::create_directories(root / "plain");
  // Mixed case, so the locator has to list the directory and keep its names.
  fs::create_directories(root / "Bbs" / "Desc");

  // A plain program: openat(O_CREAT) in the directory and close for every file.
  auto start = Clock::now();
  const int plainDirectory = ::open((root / "plain").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (plainDirectory < 0) {
    std::perror("plain");
    return 1;
  }
  for (int i = 0; i < count; ++i) {
    std::string name = fileName(i);
    int fd = ::openat(plainDirectory, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
      std::perror(name.c_str());
      return 1;
    }
    ::close(fd);
  }
  ::close(plainDirectory);
  double plain = secondsSince(start);

  // The program's way: resolve the path as written, find the host file, create it, close it.
  duskave::PosixFiles files;
  duskave::DriveMap map = duskave::buildDriveMap("C=" + root.string(), (root / "Bbs").string());
  duskave::MappedDrives drives(map, files);
  duskave::HostFileLocator locator(files, map);
  start = Clock::now();
  for (int i = 0; i < count; ++i) {
    std::string full = duskave::testing::resolvePath("desc\\" + fileName(i), drives);
    duskave::OpenedFile opened;
    if (duskave::testing::openForOutput(locator, full, opened) != duskave::HostError::kNone) {
      std::fprintf(stderr, "cannot create %s\n", full.c_str());
      return 1;
    }
    files.close(opened.handle);
  }
  double located = secondsSince(start);

  // The same files again, now existing: opened in place.
  start = Clock::now();
  for (int i = 0; i < count; ++i) {
    std::string full = duskave::testing::resolvePath("desc\\" + fileName(i), drives);
    duskave::OpenedFile opened;
    if (duskave::testing::openForOutput(locator, full, opened) != duskave::HostError::kNone)
      return 1;
    files.close(opened.handle);
  }
  double reopened = secondsSince(start);

  // Resolution alone.
  start = Clock::now();
  std::size_t length = 0;
  for (int i = 0; i < count; ++i)
    length += duskave::testing::resolvePath("desc\\" + fileName(i), drives).size();
  double resolved = secondsSince(start);

  std::printf("files:                            %d in %s\n", count, root.c_str());
  std::printf("plain openat(O_CREAT) + close:    %8.3f s  %6.2f us/file\n", plain,
              plain * 1e6 / count);
  std::printf("resolve + locate + create + close:%8.3f s  %6.2f us/file  ratio %.2f\n", located,
              located * 1e6 / count, located / plain);
  std::printf("resolve + locate + reopen + close:%8.3f s  %6.2f us/file  ratio %.2f\n", reopened,
              reopened * 1e6 / count, reopened / plain);
  std::printf("resolve alone:                    %8.3f s  %6.2f us/file  (%zu characters)\n",
              resolved, resolved * 1e6 / count, length);
  return 0;
}
