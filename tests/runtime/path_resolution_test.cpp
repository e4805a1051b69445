#include "runtime/path_resolution.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fakes/fake_drives.h"
#include "support/run_time_errors.h"

namespace duskave {
namespace {

// Drives A, C and D exist; C is current with current directory DATA; D's current directory
// cannot be read.
struct ThreeDrives : testing::FakeDrives {
  ThreeDrives() {
    existing = "ACD";
    directories = {{'C', "DATA"}, {'D', std::nullopt}};
  }
};

// The error that resolving raises, kNoError when it succeeds.
ErrorCode errorOf(std::string_view path, ThreeDrives& drives) {
  return testing::errorOf([&] { resolvePath(path, drives); });
}

struct Resolved {
  const char* path;
  const char* full;
};

TEST(ResolvePath, GivesTheFullPath) {
  const Resolved cases[] = {
      {"desc\\..\\demo.zip", "C:\\DATA\\DEMO.ZIP"},
      {"a:/x", "A:/X"},
      {"longfilename", "C:\\DATA\\LONGFILE.NAM"},
      {"demo.text", "C:\\DATA\\DEMO.TEX"},
      {"C:\\DESC\\DEMO.Exd", "C:\\DESC\\DEMO.EXD"},
      // Relative and absolute, "." and "..", and letter case all lead to one full path.
      {"Demo.Zip", "C:\\DATA\\DEMO.ZIP"},
      {"\\data\\demo.zip", "C:\\DATA\\DEMO.ZIP"},
      {".\\demo.zip", "C:\\DATA\\DEMO.ZIP"},
      {"c:..\\data\\.\\demo.zip", "C:\\DATA\\DEMO.ZIP"},
      {"x\\y\\..\\..\\demo.zip", "C:\\DATA\\DEMO.ZIP"},
      // Separators stay as typed; "." goes with the separator after it.
      {"/a/./b\\c", "C:/A/B\\C"},
      {"a\\./b", "C:\\DATA\\A\\B"},
      // A last "." or ".." leaves the separator before it.
      {".", "C:\\DATA\\"},
      {"..", "C:\\"},
      {"x\\..", "C:\\DATA\\"},
      {"C:", "C:\\DATA\\"},
      {"\\", "C:\\"},
      // Spaces are ordinary characters, and nothing is trimmed.
      {" a b .c ", "C:\\DATA\\ A B .C "},
      // The ninth character of a name starts the extension; an extension keeps three.
      {"abcdefghijklmno", "C:\\DATA\\ABCDEFGH.IJK"},
      // A name with an empty extension is the name without its dot.
      {"abcdefgh.", "C:\\DATA\\ABCDEFGH"},
      {"C:\\DESC.\\", "C:\\DESC\\"},
      {"C:\\L.", "C:\\L"},
      {"a./b.\\c.", "C:\\DATA\\A/B\\C"},
      {"x.\\..\\y", "C:\\DATA\\Y"},
      {"longdirectory\\x", "C:\\DATA\\LONGDIRE.CTO\\X"},
      // A wildcard is refused only in the last component; a dropped one marks nothing.
      {"*\\x", "C:\\DATA\\*\\X"},
      {"demo.txt*", "C:\\DATA\\DEMO.TXT"},
      // Characters outside the forbidden set pass unchanged, letters outside a to z too.
      {"a-b_c!#$%&'()@^`{}~\x7f\x81\xe9", "C:\\DATA\\A-B_C!#$.%&'"},
      {"\x81\xe9", "C:\\DATA\\\x81\xe9"},
  };
  // Resolved into one kept text in turn, each full path replaces the one before it whole.
  std::string kept(140, '?');
  for (const auto& c : cases) {
    ThreeDrives drives;
    EXPECT_EQ(resolvePath(c.path, drives), c.full) << c.path;
    resolvePath(c.path, drives, kept);
    EXPECT_EQ(kept, c.full) << c.path;
  }
}

struct Failing {
  const char* path;
  ErrorCode code;
};

TEST(ResolvePath, RefusesBadNamesAndUnavailableDrives) {
  const Failing cases[] = {
      {"longfilename.txt", kBadFileName},  // its own "." is the component's second
      {"a;b", kBadFileName},
      {"dir\\*.lst", kBadFileName},
      {"demo.?", kBadFileName},
      {"..\\..", kBadFileName},  // above the root
      {"\\..", kBadFileName},
      {"a.b.c", kBadFileName},
      {".profile", kBadFileName},
      {"..x", kBadFileName},
      {"...", kBadFileName},
      {"x\\.a\\y", kBadFileName},
      {"a:b:c", kBadFileName},
      {"a\tb", kBadFileName},
      {"a\x1f", kBadFileName},
      {"a\"b", kBadFileName},
      {"a+b", kBadFileName},
      {"a,b", kBadFileName},
      {"a<b", kBadFileName},
      {"a=b", kBadFileName},
      {"a>b", kBadFileName},
      {"a[b", kBadFileName},
      {"a]b", kBadFileName},
      {"a|b", kBadFileName},
      {"b:x", kDeviceUnavailable},  // no such drive
      {"1:x", kDeviceUnavailable},  // not a letter
      {"::x", kDeviceUnavailable},
      {"d:x", kDeviceUnavailable},  // its current directory cannot be read
  };
  for (const auto& c : cases) {
    ThreeDrives drives;
    EXPECT_EQ(errorOf(c.path, drives), c.code) << c.path;
  }
}

TEST(ResolvePath, AnAbsolutePathNeedsNoCurrentDirectory) {
  ThreeDrives drives;
  EXPECT_EQ(resolvePath("d:\\x", drives), "D:\\X");
}

TEST(ResolvePath, AsksWhetherTheCurrentDriveExists) {
  ThreeDrives drives;
  drives.current = 'B';
  EXPECT_EQ(errorOf("x", drives), kDeviceUnavailable);
  EXPECT_EQ(drives.asked, std::vector<char>{'B'});
}

TEST(ResolvePath, DotDotAtTheRootFails) {
  ThreeDrives drives;
  drives.directories['C'] = "";
  EXPECT_EQ(errorOf("..", drives), kBadFileName);
  EXPECT_EQ(resolvePath("x", drives), "C:\\X");
}

TEST(ResolvePath, AFullPathMayHave129CharactersAndNoMore) {
  ThreeDrives drives;
  // C:\DATA\ is 8 characters; directories of one letter add 2 each.
  std::string at129;
  while (8 + at129.size() + 2 <= 129) at129 += "a\\";
  if (8 + at129.size() < 129) at129 += "b";
  ASSERT_EQ(8 + at129.size(), 129u);
  EXPECT_EQ(resolvePath(at129, drives).size(), 129u);
  EXPECT_EQ(errorOf(at129 + "c", drives), kBadFileName);
  // Characters that a "." or ".." or an empty extension takes away again still count while
  // they are typed.
  EXPECT_EQ(errorOf(at129 + "\\..", drives), kBadFileName);
  EXPECT_EQ(errorOf(at129 + ".", drives), kBadFileName);
  EXPECT_EQ(resolvePath(at129.substr(0, 119) + "b.", drives).size(), 128u);
}

TEST(ResolvePath, ALongCurrentDirectoryCountsTowardsTheLimit) {
  ThreeDrives drives;
  drives.directories['C'] = std::string(126, 'D');  // "C:\" + 126 + "\" = 130
  EXPECT_EQ(errorOf("x", drives), kBadFileName);
  EXPECT_EQ(resolvePath("\\x", drives), "C:\\X");
}

}  // namespace
}  // namespace duskave
