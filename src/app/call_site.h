// Call sites: every call that the program's own steps make into the run-time, the screen and
// the tunes has one, and a run-time error names the one in progress when it arose. The report
// prints it as a fixed segment:offset address that an operator can look up in the README.
#pragma once

#include <cstdint>
#include <string_view>

namespace duskave {

enum class CallSite : std::uint8_t {
  kNone,  // before the run's first step (nothing of the program's own is in progress)

  // The run sequence: the banner, the tunes and the phases.
  kRunClear,
  kRunSetColorBanner,
  kBannerLocateFirst,                          // locate(4, 1)
  kBannerLocateLast = kBannerLocateFirst + 12,  // locate(16, 1)
  kBannerPrintFirst,                           // printLine on row 4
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
  kConvProgressLocate1,
  kConvProgressPrint32,
  kConvProgressLocate2,
  kConvProgressPrint47,
  kConvProgressLocate3,
  kConvProgressPrint31,
  kConvProgressLocate4,
  kConvProgressPrintPath,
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

struct CallSiteAddress {
  std::uint16_t segment;
  std::uint16_t offset;
};

// The fixed address printed for a call site; the same in every run.
CallSiteAddress callSiteAddress(CallSite site);

// A short description of the call, for the README's table of addresses.
std::string_view callSiteDescription(CallSite site);

// The call-site register: the program's steps set it before each call they make, and a
// RunTimeError takes its value when it is raised.
void setCallSite(CallSite site);
CallSite currentCallSite();

}  // namespace duskave
