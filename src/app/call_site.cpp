/*
 * Turns a call site into a readable description of the step it stands for. The table is indexed
 * directly by the enumerator's numeric value, so its order and that of the enumeration form one
 * contract. The lookup keeps no state and hands out views of string literals, which stay valid for
 * the whole run.
 */
#include "app/call_site.h"

#include <array>
#include <string>

namespace duskave {

namespace {

// Entries must stand in the order of the enumerators. The array's size comes from kCount, so one
// entry too many does not compile, but one too few does: the last places are then filled with
// empty views. Two entries swapped also compile and would give wrong descriptions. The banner's
// rows take one entry each, first all the locate steps and then all the print steps: locate(4, 1)
// is index 3, locate(16, 1) is index 15 and printLine row 4 is index 16. A new step therefore
// needs its enumerator and its text at the same place.
constexpr std::array<std::string_view, static_cast<std::size_t>(CallSite::kCount)> kDescriptions{
    "start of the run",
    "run: clear the screen",
    "run: setColor(7, 1) for the banner",
    "banner: locate(4, 1)", "banner: locate(5, 1)", "banner: locate(6, 1)",
    "banner: locate(7, 1)", "banner: locate(8, 1)", "banner: locate(9, 1)",
    "banner: locate(10, 1)", "banner: locate(11, 1)", "banner: locate(12, 1)",
    "banner: locate(13, 1)", "banner: locate(14, 1)", "banner: locate(15, 1)",
    "banner: locate(16, 1)",
    "banner: printLine row 4", "banner: printLine row 5", "banner: printLine row 6",
    "banner: printLine row 7", "banner: printLine row 8", "banner: printLine row 9",
    "banner: printLine row 10", "banner: printLine row 11", "banner: printLine row 12",
    "banner: printLine row 13", "banner: printLine row 14", "banner: printLine row 15",
    "banner: printLine row 16",
    "run: setColor(20, 1) for the maker's notice",
    "run: setColor(7, 1) after the maker's notice",
    "run: play the opening tune",
    "run: read the configuration",
    "run: convert the listing",
    "run: play the first closing tune",
    "run: play the second closing tune",
    "run: end of the run (closing the last description file)",
    "configuration: open DUSKAVE.CFG",
    "configuration: read the compliments name",
    "configuration: read the description prefix",
    "configuration: read the listing path",
    "configuration: read the description column",
    "configuration: close DUSKAVE.CFG",
    "conversion: open the listing",
    "conversion: read a listing line",
    "conversion: take the line's first character",
    "conversion: find the first \".\"",
    "conversion: take the dot position as a number",
    "conversion: round the name field's length",
    "conversion: cut the name field",
    "conversion: round the name's length for the path",
    "conversion: cut the name for the path",
    "conversion: join the prefix and the name",
    "conversion: join the extension to the path",
    "conversion: close the previous description file",
    "conversion: open the description file",
    "conversion: progress line, locate(15, 1)",
    "conversion: progress line, 32 spaces",
    "conversion: progress line, first locate(15, 30)",
    "conversion: progress line, 47 spaces",
    "conversion: progress line, second locate(15, 30)",
    "conversion: progress line, 31 spaces",
    "conversion: progress line, third locate(15, 30)",
    "conversion: progress line, the path",
    "conversion: header line 1, check channel 2",
    "conversion: header line 1, join the compliments name",
    "conversion: header line 1, write",
    "conversion: header line 2, check channel 2",
    "conversion: header line 2, write",
    "conversion: header line 3, check channel 2",
    "conversion: header line 3, write",
    "conversion: header line 4, check channel 2",
    "conversion: header line 4, write",
    "conversion: entry line's description, check channel 2",
    "conversion: entry line's description, round the column",
    "conversion: entry line's description, cut the text",
    "conversion: entry line's description, join the indent",
    "conversion: entry line's description, write",
    "conversion: continuation line's description, check channel 2",
    "conversion: continuation line's description, round the column",
    "conversion: continuation line's description, cut the text",
    "conversion: continuation line's description, join the indent",
    "conversion: continuation line's description, write",
    "conversion: test for the end of the listing",
    "conversion: close the listing",
};

}  // namespace

// Looks the description up by position, without a search. A value with no place in the table gives
// an empty view instead of a read past the end, so a caller can tell it by testing for emptiness.
std::string_view callSiteDescription(CallSite site) {
  auto index = static_cast<std::size_t>(site);
  // kCount itself equals the table's size, so it fails this test and yields the empty view; the
  // last real site is one below it.
  return index < kDescriptions.size() ? kDescriptions[index] : std::string_view{};
}

}  // namespace duskave
