#include "base/call_site.h"

namespace duskave {

namespace {

// The segment the program's code lies in, and the offset of the first call site; each later
// call site lies a fixed distance further on.
constexpr std::uint16_t kCodeSegment = 0x1C2A;
constexpr std::uint16_t kFirstOffset = 0x0047;
constexpr std::uint16_t kOffsetStep = 0x0009;

CallSite gCurrentSite{};

}  // namespace

CallSiteAddress callSiteAddress(CallSite site) {
  const auto id = static_cast<std::uint16_t>(site);
  if (id == 0) return {0, 0};
  return {kCodeSegment, static_cast<std::uint16_t>(kFirstOffset + (id - 1) * kOffsetStep)};
}

CallSiteAddressText callSiteAddressText(CallSite site) noexcept {
  const CallSiteAddress address = callSiteAddress(site);
  constexpr char kHex[] = "0123456789ABCDEF";
  CallSiteAddressText text{};
  for (int i = 0; i < 4; ++i) {
    text.bytes[i] = kHex[(address.segment >> (12 - 4 * i)) & 0xF];
    text.bytes[5 + i] = kHex[(address.offset >> (12 - 4 * i)) & 0xF];
  }
  text.bytes[4] = ':';
  return text;
}

void setCallSite(CallSite site) { gCurrentSite = site; }

CallSite currentCallSite() { return gCurrentSite; }

}  // namespace duskave
