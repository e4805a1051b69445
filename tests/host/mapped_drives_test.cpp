/*
 * Checks how mapped drive letters resolve to host directories: which letters count as existing
 * drives, and which current directory each one reports. The drive map is built from a string of
 * letter=path pairs plus a working directory, and a recording file layer counts host calls.
 */
#include "host/mapped_drives.h"

#include <gtest/gtest.h>

#include "fakes/recording_files.h"
#include "support/temp_directory.h"

namespace duskave {
namespace {

TEST(MappedDrives, ADriveExistsWhenItsRootIsADirectoryAndIsAskedOnce) {
  TempDirectory temp;
  temp.writeFile("afile", "x");
  // E points at a file that does exist, so mere existence of the root is not enough.
  DriveMap map = buildDriveMap(
      "C=" + temp.string() + ";D=" + temp.string() + "/missing;E=" + temp.string() + "/afile",
      temp.string());
  testing::RecordingFiles files;
  MappedDrives drives(map, files);

  for (int round = 0; round < 3; ++round) {
    EXPECT_TRUE(drives.driveExists('C'));
    EXPECT_FALSE(drives.driveExists('D'));
    EXPECT_FALSE(drives.driveExists('E'));
    EXPECT_FALSE(drives.driveExists('F'));  // not mapped
  }
  // Three rounds ask about four letters, yet C, D and E cost one query each: answers are
  // remembered, refusals included, and unmapped F costs none.
  EXPECT_EQ(files.count(testing::HostOp::kCanQueryFreeSpace), 3);
}

TEST(MappedDrives, GivesTheWorkingDirectoryForTheCurrentDriveAndTheRootForOthers) {
  DriveMap map = buildDriveMap("C=/srv/bbs;D=/srv/cdrom", "/srv/bbs/desc");
  testing::RecordingFiles files;
  MappedDrives drives(map, files);
  EXPECT_EQ(drives.currentDrive(), 'C');
  // /srv/bbs/desc less the root /srv/bbs leaves desc, given in upper case without a leading
  // separator.
  EXPECT_EQ(drives.currentDirectory('C'), "DESC");
  EXPECT_EQ(drives.currentDirectory('D'), "");
  EXPECT_EQ(drives.currentDirectory('E'), std::nullopt);
}

}  // namespace
}  // namespace duskave
