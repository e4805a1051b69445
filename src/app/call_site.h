// The program's call sites: every call that its own steps make into the run-time, the screen
// and the tunes, in the order of the steps, which is the order of their addresses in the
// manual page's table (its section ADDRESSES). The steps set the call-site register
// (base/call_site.h) to the call they make next, and a run-time error names the one in
// progress.
#pragma once

#include <cstdint>

#include "base/call_site.h"

namespace duskave {

enum class CallSite : std::uint8_t {
  kNone,  // before the run's first step (nothing of the program's own is in progress)

  // The run sequence: the banner, the tunes and the phases.
  kRunClear,
  kRunSetColorBanner,
  kBannerLocateFirst,                           // locate(4, 1)
  kBannerLocateLast = kBannerLocateFirst + 12,  // locate(16, 1)
  kBannerPrintFirst,                            // printLine on row 4
  kBannerPrintLast = kBannerPrintFirst + 12,    // printLine on row 16
  kRunSetColorNotice,
  kRunSetColorAfterNotice,
  kRunPlayOpening,
  kRunReadConfig,
  kRunConvert,
  kRunPlayClosingA,
  kRunPlayClosingB,
  kRunEnd,

  // Reading the configuration.
  kConfigOpen,
  kConfigReadCompliments,
  kConfigReadPrefix,
  kConfigReadListing,
  kConfigReadColumn,
  kConfigClose,

  // Converting the listing.
  kConvOpenListing,
  kConvReadLine,
  kConvFirstChar,
  kConvFindDot,
  kConvDotToNumber,
  kConvNameRound,
  kConvNameMid,
  kConvPathRound,
  kConvPathMid,
  kConvPathJoinPrefix,
  kConvPathJoinExtension,
  kConvCloseDescription,
  kConvOpenDescription,
  kConvProgressLocate1,      // locate(15, 1)
  kConvProgressBlankLeft,    // 32 spaces: columns 1 to 32
  kConvProgressLocate2,      // locate(15, 30)
  kConvProgressBlankWide,    // 47 spaces: columns 30 to 76
  kConvProgressLocate3,      // locate(15, 30)
  kConvProgressBlankNarrow,  // 31 spaces: columns 30 to 60
  kConvProgressLocate4,      // locate(15, 30)
  kConvProgressPrintPath,    // the path, from column 30
  kConvHeader1Check,
  kConvHeader1Join,
  kConvHeader1Write,
  kConvHeader2Check,
  kConvHeader2Write,
  kConvHeader3Check,
  kConvHeader3Write,
  kConvHeader4Check,
  kConvHeader4Write,
  kConvEntryDescCheck,
  kConvEntryDescRound,
  kConvEntryDescMid,
  kConvEntryDescJoin,
  kConvEntryDescWrite,
  kConvContDescCheck,
  kConvContDescRound,
  kConvContDescMid,
  kConvContDescJoin,
  kConvContDescWrite,
  kConvAtEnd,
  kConvCloseListing,

  kCount
};

// The banner's locate and printLine calls for a row from 4 to 16.
constexpr CallSite bannerLocateSite(int row) {
  return static_cast<CallSite>(static_cast<int>(CallSite::kBannerLocateFirst) + row - 4);
}
constexpr CallSite bannerPrintSite(int row) {
  return static_cast<CallSite>(static_cast<int>(CallSite::kBannerPrintFirst) + row - 4);
}

}  // namespace duskave
