#include "host/drive_map.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "support/temp_directory.h"

namespace duskave {
namespace {

// The letter indexes the table directly, 'C' giving roots[2], so it must be an upper-case letter.
// The reference lives only as long as the map.
const std::string& rootOf(const DriveMap& map, char drive) { return map.roots[drive - 'A']; }

int mappedCount(const DriveMap& map) {
  int count = 0;
  for (const auto& root : map.roots) count += root.empty() ? 0 : 1;
  return count;
}

TEST(DriveSetting, WithoutTheVariableThereIsOneDriveAtTheHostRoot) {
  DriveMap map = parseDriveSetting(std::nullopt, "/home/sysop");
  EXPECT_EQ(rootOf(map, 'C'), "/");
  EXPECT_EQ(mappedCount(map), 1);
}

TEST(DriveSetting, ASettingThatNamesNoDriveMapsNone) {
  for (const char* setting : {"", ";", ";;", " "}) {
    // An empty setting differs from an absent one: the default drive C at "/" appears only for
    // nullopt.
    DriveMap map = parseDriveSetting(setting, "/home/sysop");
    EXPECT_EQ(mappedCount(map), 0) << "'" << setting << "'";
  }
}

TEST(DriveSetting, MapsLettersOfEitherCaseToNormalRoots) {
  DriveMap map =
      parseDriveSetting("C=/srv/bbs;d=/srv//cdrom/;; e =/srv/./x/../y;C=/srv/board", "/home/sysop");
  EXPECT_EQ(rootOf(map, 'C'), "/srv/board");  // the later entry wins
  EXPECT_EQ(rootOf(map, 'D'), "/srv/cdrom");
  // "." and ".." are worked out in the text: /srv/./x/../y drops x and leaves /srv/y.
  EXPECT_EQ(rootOf(map, 'E'), "/srv/y");
  EXPECT_EQ(mappedCount(map), 3);
}

TEST(DriveSetting, TakesARelativeRootFromTheWorkingDirectory) {
  DriveMap map = parseDriveSetting("C=board;D=../cd;E=/", "/home/sysop");
  EXPECT_EQ(rootOf(map, 'C'), "/home/sysop/board");
  EXPECT_EQ(rootOf(map, 'D'), "/home/cd");
  EXPECT_EQ(rootOf(map, 'E'), "/");
}

TEST(DriveSetting, MalformedEntriesMapNothingAndKeepTheDefaultAway) {
  DriveMap map = parseDriveSetting("C:/srv/bbs;CD=/x;1=/y;D=;=/z;E=/ok", "/home/sysop");
  EXPECT_EQ(rootOf(map, 'E'), "/ok");
  EXPECT_EQ(mappedCount(map), 1);

  // Only malformed entries: no drive at all, rather than the host root.
  EXPECT_EQ(mappedCount(parseDriveSetting("C:/srv/bbs", "/")), 0);
  // A relative root without a working directory cannot be placed.
  DriveMap lost = parseDriveSetting("C=board", std::nullopt);
  EXPECT_EQ(mappedCount(lost), 0);
}

// An empty directory means the root of the drive itself, while nullopt means the working directory
// has no path on a drive.
struct Placement {
  const char* workingDirectory;
  char drive;
  std::optional<std::string> directory;
};

TEST(WorkingDirectory, PicksTheDeepestRootThatHoldsIt) {
  const char* setting = "C=/srv/bbs;D=/srv/bbs/cdrom;E=/srv/bbs/cdrom;F=/srv/bb";
  const Placement cases[] = {
      {"/srv/bbs", 'C', ""},
      {"/srv/bbs/", 'C', ""},
      {"/srv/bbs/desc/Files", 'C', "DESC\\FILES"},
      {"/srv/bbs/cdrom", 'D', ""},  // of equal roots the first letter
      {"/srv/bbs/cdrom/sub", 'D', "SUB"},
      {"/srv/bbs/cdromx", 'C', "CDROMX"},  // a root holds whole names only
      {"/srv/bb", 'F', ""},
      {"/srv", 'C', std::nullopt},           // under no root
      {"/srv/bbs/a\\b", 'C', std::nullopt},  // no path of the drive names it
  };
  for (const auto& c : cases) {
    // For /srv/bbs/cdrom/sub the roots of C, D and E all hold it; D and E are deeper than C, D
    // comes first, and the rest, "sub", becomes "SUB".
    DriveMap map = buildDriveMap(setting, c.workingDirectory);
    EXPECT_EQ(map.currentDrive, c.drive) << c.workingDirectory;
    EXPECT_EQ(map.currentDirectory, c.directory) << c.workingDirectory;
  }
}

TEST(WorkingDirectory, TheDefaultDriveHoldsEveryDirectory) {
  DriveMap map = buildDriveMap(std::nullopt, "/home/sysop/Board");
  EXPECT_EQ(map.currentDrive, 'C');
  EXPECT_EQ(map.currentDirectory, "HOME\\SYSOP\\BOARD");
  // The host's own names of those directories, in their own case.
  EXPECT_EQ(map.currentHostNames, (std::vector<std::string>{"home", "sysop", "Board"}));
  EXPECT_EQ(buildDriveMap(std::nullopt, "/").currentDirectory, "");
}

TEST(WorkingDirectory, UnknownOrOutsideEveryRootCannotBeRead) {
  DriveMap unknown = buildDriveMap(std::nullopt, std::nullopt);
  EXPECT_EQ(unknown.currentDrive, 'C');
  EXPECT_FALSE(unknown.currentDirectory);

  DriveMap outside = buildDriveMap("D=/srv/cdrom", "/home");
  // C is reported although only D is mapped, so the drive letter alone doesn't show that a place
  // was found; the directory must be checked too.
  EXPECT_EQ(outside.currentDrive, 'C');
  EXPECT_FALSE(outside.currentDirectory);
  EXPECT_TRUE(outside.currentHostNames.empty());
}

// Roots are taken in their canonical form where it can be told, as the host names a working
// directory (through no link), so that a working directory under a linked root finds its drive.
TEST(WorkingDirectory, IsPlacedUnderTheCanonicalFormsOfTheRoots) {
  const CanonicalDirectory canonical = [](const std::string& directory) {
    if (directory == "/srv/link") return std::optional<std::string>("/srv/real");
    if (directory == "/srv/gone") return std::optional<std::string>();
    return std::optional<std::string>(directory);
  };
  const char* setting = "C=/srv/bbs;D=/srv/link;E=/srv/gone";
  const Placement cases[] = {
      {"/srv/real/Desc", 'D', "DESC"},
      {"/srv/link/Desc", 'C', std::nullopt},  // the host never names it so
      {"/srv/gone/x", 'E', "X"},              // without a canonical form, as it stands
      {"/srv/bbs", 'C', ""},
  };
  for (const auto& c : cases) {
    DriveMap map = buildDriveMap(setting, c.workingDirectory, canonical);
    EXPECT_EQ(map.currentDrive, c.drive) << c.workingDirectory;
    EXPECT_EQ(map.currentDirectory, c.directory) << c.workingDirectory;
  }
  DriveMap map = buildDriveMap(setting, "/srv/bbs", canonical);
  EXPECT_EQ(rootOf(map, 'D'), "/srv/real");
  EXPECT_EQ(rootOf(map, 'E'), "/srv/gone");
  EXPECT_EQ(mappedCount(map), 3);
}

TEST(ReadDriveMap, FindsTheWorkingDirectoryUnderALinkedRoot) {
  namespace fs = std::filesystem;
  TempDirectory temp;
  // Resolved first, because the temporary directory may itself lie behind a link and the root is
  // compared with a real path below.
  fs::path base = fs::canonical(temp.path());
  fs::create_directories(base / "real" / "Desc");
  fs::create_directory_symlink(base / "real", base / "link");
  fs::path oldWorking = fs::current_path();
  std::string setting = "D=" + (base / "link").string();
  ::setenv("DUSKAVE_DRIVES", setting.c_str(), 1);
  // The host reports this directory as base/real/Desc, without the link, so it lies under D only
  // if D's root is resolved as well.
  fs::current_path(base / "link" / "Desc");

  DriveMap map = readDriveMap();

  // The working directory and the variable belong to the whole process, so both are put back
  // before the checks.
  fs::current_path(oldWorking);
  ::unsetenv("DUSKAVE_DRIVES");
  EXPECT_EQ(map.currentDrive, 'D');
  EXPECT_EQ(map.currentDirectory, "DESC");
  EXPECT_EQ(rootOf(map, 'D'), (base / "real").string());
}

}  // namespace
}  // namespace duskave
