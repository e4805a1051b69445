/*
 * Builds the banner's rows at compile time and paints them on the screen. The title row is
 * assembled from the program name and the version, the others are literals, and a static check
 * holds them all to one width. drawBanner then walks the screen rows in order, taking each text by
 * its distance from the first row. It records the call site before each screen call, so that a
 * run-time error names the call in progress.
 */
#include "app/banner.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "app/call_site.h"
#include "app/version.h"

namespace duskave {

namespace {

constexpr std::string_view kBlank =
    "                                                                            ";

// The title row: the program's name and version from column 16, spaces up to column 76.
constexpr std::string_view kTitleText = "DUSKAVE  -  Extended Description Maker  v";
constexpr std::size_t kTitleColumn = 16;
// 15 columns before the title and its 41 characters make 56, so a version of up to 19 characters
// fits and column 76 stays blank.
static_assert(kTitleColumn - 1 + kTitleText.size() + kVersion.size() < 76,
              "the version does not fit the banner's title row");
constexpr std::array<char, 76> kTitleRow = [] {
  std::array<char, 76> row{};
  row.fill(' ');
  std::size_t at = kTitleColumn - 1;
  for (char c : kTitleText) row[at++] = c;
  for (char c : kVersion) row[at++] = c;
  return row;
}();
constexpr std::string_view kTitle{kTitleRow.data(), kTitleRow.size()};
constexpr std::string_view kMakerNotice =
    "                         Freeware from Quillmoor Works                      ";
constexpr std::string_view kWrittenBy =
    "                              written  by                                   ";
constexpr std::string_view kAuthor =
    "                             Orrin K. Vaelstrom                             ";
constexpr std::string_view kBoard =
    "                         The Lamplight Cellar BBS                           ";
constexpr std::string_view kFirstLine =
    "               Line 1: (555) 014-2671   Node 1   300 - 14400 baud           ";
constexpr std::string_view kSecondLine =
    "               Line 2: (555) 014-2672   Node 2   300 - 14400 baud           ";
constexpr std::string_view kPurpose =
    "    THIS ROUTINE CREATES TEXT FILES FOR EACH FILE LISTED IN PCBDIR.LST      ";

// In screen order: index 0 is row 4 and index 12 is row 16. The call-site ranges also span
// thirteen rows, so a change in the count must be made there too.
constexpr std::array<std::string_view, 13> kRows{
    kBlank,      kTitle, kMakerNotice, kWrittenBy, kAuthor, kBoard, kFirstLine,
    kSecondLine, kBlank, kPurpose,     kBlank,     kBlank,  kBlank};

// A literal that gains or loses a space stops the build here instead of leaving a ragged strip.
static_assert(std::ranges::all_of(kRows, [](std::string_view row) { return row.size() == 76; }));

constexpr int kFirstRow = 4;
constexpr int kLastRow = 16;
constexpr int kNoticeRow = 6;

}  // namespace

void drawBanner(TextScreen& screen) {
  setCallSite(CallSite::kRunClear);
  screen.clear();
  setCallSite(CallSite::kRunSetColorBanner);
  screen.setColor(7, 1);
  for (int row = kFirstRow; row <= kLastRow; ++row) {
    setCallSite(bannerLocateSite(row));
    screen.locate(row, 1);
    if (row == kNoticeRow) {
      setCallSite(CallSite::kRunSetColorNotice);
      screen.setColor(20, 1);
    }
    setCallSite(bannerPrintSite(row));
    screen.printLine(kRows[static_cast<std::size_t>(row - kFirstRow)]);
    // The colour stays set until changed, so without this row 7 and those below would take the
    // notice's colour.
    if (row == kNoticeRow) {
      setCallSite(CallSite::kRunSetColorAfterNotice);
      screen.setColor(7, 1);
    }
  }
}

}  // namespace duskave
