#include "runtime/path_resolution.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fakes/fake_drives.h"
#include "support/full_paths.h"
#include "support/run_time_errors.h"

namespace duskave {
namespace {

using testing::resolvePath;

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
    PathResolver(drives).resolve(c.path, kept);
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

// The full path, or the number of the error raised instead.
template <typename Resolve>
std::string outcomeOf(Resolve resolve) {
  std::string full;
  const ErrorCode code = testing::errorOf([&] { resolve(full); });
  return code == kNoError ? full : "error " + std::to_string(static_cast<int>(code));
}

// What a resolver that took other paths before gives for the path, and what a resolution of its
// own, on drives of its own, gives.
std::string resolvedBy(PathResolver& resolver, std::string_view path) {
  return outcomeOf([&](std::string& full) { resolver.resolve(path, full); });
}
// Why the resolver refuses the path, as the error it raises carries it; kNone when it resolves
// the path.
PathRefusal refusalOf(PathResolver& resolver, std::string_view path) {
  std::string full;
  try {
    resolver.resolve(path, full);
  } catch (const PathRefused& refused) {
    return refused.refusal();
  }
  return {};
}
std::string resolvedAlone(std::string_view path) {
  ThreeDrives alone;
  return outcomeOf([&](std::string& full) { PathResolver(alone).resolve(path, full); });
}

// One resolver takes path after path, each beginning, or not, with the directory part of those
// before it: every one resolves to what a resolution of its own gives, and fails as it fails.
TEST(PathResolver, GivesWhatEachPathResolvesToAlone) {
  std::vector<std::string> paths = {
      "C:\\BIG.LST",
      "C:\\DESC\\F1.Exd",
      "C:\\DESC\\F2.Exd",
      "C:\\DESC\\SUB\\F3.Exd",
      "C:\\DESC\\SUB\\F4",
      "C:\\DESC\\F5.Exd",
      "C:\\DESC\\..\\F6",
      "C:\\DESC\\.\\F7",
      "C:\\DESC\\.",
      "C:\\DESC\\..",
      "C:\\DESC\\..\\..",
      "C:\\DESC\\",
      "C:\\DESC\\a;b",
      "C:\\DESC\\*.x",
      "C:\\DESC\\x.",
      "C:\\DESC.\\y",
      "C:\\DESC.\\y.\\z",
      "C:\\DESC\\longfilename",
      "C:\\DESC\\longfilename.txt",
      "C:\\DESCRIPTIONS\\x",
      "C:\\DESCRIPT\\y",
      "C:\\DESC\\x/y",
      "C:/DESC/x",
      "C:/DESC\\x",
      "c:\\desc\\lower",
      "\\desc\\nodrive",
      "desc\\relative",
      "desc\\relative2",
      "desc\\..\\up",
      "x",
      "y",
      "C:y",
      "",
      "C:",
      ".\\z",
      "..\\z",
      "..\\..\\z",
      "A:\\z",
      "A:z",
      "a:\\Z\\w",
      "a:Z\\v",
      "d:\\x",
      "d:x",
      "b:\\x",
      "1:\\x",
      "\\..\\x",
      "C:\\.profile\\x",
      "C:\\a.b.c\\x",
      "C:\\DESC\\F8.Exd",
  };
  // Near the longest full path: 3 + 120 characters of directories, then names that fit or
  // that take it over the limit, in the kept directory and from the root.
  std::string deep = "C:\\";
  for (int i = 0; i < 60; ++i) deep += "a\\";
  for (const char* name : {"b.txt", "bb.txt", "bbb.txt", "b.", "bbbbbb", "..\\b", "b\\c"}) {
    paths.push_back(deep + name);
  }
  paths.push_back(deep + "b\\..\\..\\c");
  ThreeDrives drives;
  PathResolver resolver(drives);
  for (const std::string& path : paths) {
    EXPECT_EQ(resolvedBy(resolver, path), resolvedAlone(path)) << path;
  }
}

// Where the last name of the full path begins, right after its last separator, as the locator
// takes it: from a resolution in the directory kept and from one that is not.
TEST(PathResolver, TellsWhereTheLastNameBegins) {
  const char* const paths[] = {
      "C:\\DESC\\F1.Exd",
      "C:\\DESC\\F2.",
      "C:\\DESC\\.",
      "C:\\DESC\\..",
      "C:\\DESC\\",
      "C:\\DESC\\x/y",
      "C:/DESC/x",
      "C:\\DESC.\\y",
      "C:",
      "x",
      "..\\z",
      "\\",
      "desc\\..\\up",
  };
  ThreeDrives drives;
  for (const char* path : paths) {
    for (bool kept : {false, true}) {
      PathResolver resolver(drives);
      std::string full;
      if (kept) resolver.resolve("C:\\DESC\\F0.Exd", full);
      const std::size_t nameStart = resolver.resolve(path, full);
      EXPECT_EQ(nameStart, full.find_last_of("\\/") + 1) << path << (kept ? " after another" : "");
    }
  }
}

// A name in the directory kept, at the edges of the common 8.3 shape and just beyond them,
// resolves as it resolves alone, or fails as it fails.
TEST(PathResolver, TakesANameInTheKeptDirectoryAsAlone) {
  const char* const names[] = {
      "ABCDEFGH", "abcdefgh.ijk", "ABCDEFGHI", "ABCDEFGH.IJKL", "A.BCDE", "A.B", "A.",
      "A..B",     "A.B.C",        "A*",        "A.?",           ".A",     "A b", "A\x01",
      "A:B",      "AB/C",         "A.B\\C",
  };
  ThreeDrives drives;
  PathResolver resolver(drives);
  for (const char* name : names) {
    const std::string path = std::string("C:\\DESC\\") + name;
    std::string first;
    resolver.resolve("C:\\DESC\\F0.Exd", first);
    EXPECT_EQ(resolvedBy(resolver, path), resolvedAlone(path)) << path;
  }
}

// A resolution that fails after ".." led it back into the directory part kept, and wrote over
// it, keeps nothing: the next path in that directory resolves in full.
TEST(PathResolver, KeepsNothingFromAResolutionThatFails) {
  ThreeDrives drives;
  PathResolver resolver(drives);
  auto resolved = [&](std::string_view path) { return resolvedBy(resolver, path); };
  EXPECT_EQ(resolved("C:\\DESC\\F1.Exd"), "C:\\DESC\\F1.EXD");
  EXPECT_EQ(resolved("C:\\DESC\\..\\LONGNAME\\a;b"), "error 64");
  EXPECT_EQ(resolved("C:\\DESC\\F2.Exd"), "C:\\DESC\\F2.EXD");
}

// The directory part kept is taken again only from the same drive and current directory: what
// the drives say is asked for every path.
TEST(PathResolver, FollowsTheDrivesFromPathToPath) {
  ThreeDrives drives;
  PathResolver resolver(drives);
  auto resolved = [&](std::string_view path) { return resolvedBy(resolver, path); };
  EXPECT_EQ(resolved("x\\a"), "C:\\DATA\\X\\A");
  drives.directories['C'] = "OTHER";
  EXPECT_EQ(resolved("x\\b"), "C:\\OTHER\\X\\B");
  drives.current = 'A';
  EXPECT_EQ(resolved("x\\c"), "A:\\X\\C");
  EXPECT_EQ(resolved("C:x\\d"), "C:\\OTHER\\X\\D");
  drives.directories['C'] = std::nullopt;
  EXPECT_EQ(resolved("C:x\\e"), "error 68");
  EXPECT_EQ(resolved("C:\\x\\f"), "C:\\X\\F");
  drives.existing = "A";
  EXPECT_EQ(resolved("C:\\x\\g"), "error 68");
  EXPECT_EQ(drives.asked, (std::vector<char>{'C', 'C', 'A', 'C', 'C', 'C', 'C'}));
}

// Why a path is refused, and the position in the path as given of the character at fault:
// alone, and after a path in the same directory, whose directory part the resolution goes on
// from. A resolution that succeeds refuses nothing.
TEST(PathResolver, NamesWhyAndWhereItRefusesAPath) {
  using Reason = PathRefusal::Reason;
  struct Case {
    const char* path;
    Reason reason;
    std::size_t at;
  };
  const Case cases[] = {
      {"C:\\DESC\\README  NOTES.Exd", Reason::kNameTooLong, 21},
      {"C:\\DESC\\longfilename.txt", Reason::kNameTooLong, 20},
      {"C:\\DESC\\a.b.Exd", Reason::kSecondDot, 11},
      {"C:\\DESC\\a;b.Exd", Reason::kForbiddenCharacter, 9},
      {"C:\\DESC\\\tTAB.Exd", Reason::kForbiddenCharacter, 8},
      {"C:\\DESC\\.profile", Reason::kLeadingDot, 9},
      {"C:\\DESC\\...", Reason::kLeadingDot, 10},
      {"C:\\DESC\\..\\..\\x", Reason::kAboveRoot, 13},
      {"C:\\DESC\\*.lst", Reason::kWildcard, 8},
      {"C:\\DESC\\a?b.txt", Reason::kWildcard, 9},
      {"1:x", Reason::kDriveNotALetter, 0},
      {"b:x", Reason::kDriveMissing, 0},
      {"d:x", Reason::kNoCurrentDirectory, 0},
      {"C:\\DESC\\OK.Exd", Reason::kNone, 0},
  };
  for (const Case& c : cases) {
    for (const bool afterAnother : {false, true}) {
      SCOPED_TRACE(std::string(c.path) + (afterAnother ? " after another" : ""));
      ThreeDrives drives;
      PathResolver resolver(drives);
      if (afterAnother) {
        EXPECT_EQ(resolvedBy(resolver, "C:\\DESC\\FIRST.Exd"), "C:\\DESC\\FIRST.EXD");
      }
      const PathRefusal refusal = refusalOf(resolver, c.path);
      EXPECT_EQ(refusal.reason, c.reason);
      EXPECT_EQ(refusal.at, c.at);
    }
  }
  // 129 characters of names of eight, and one more.
  std::string longPath = "C:\\";
  for (int i = 0; i < 14; ++i) longPath += "AAAAAAAA\\";
  longPath += "B";
  ThreeDrives drives;
  PathResolver resolver(drives);
  EXPECT_EQ(resolvedBy(resolver, longPath), "error 64");
  const PathRefusal refusal = refusalOf(resolver, longPath);
  EXPECT_EQ(refusal.reason, Reason::kTooLong);
  EXPECT_EQ(refusal.at, 129u);
}

}  // namespace
}  // namespace duskave
