// The call-site register. Every call that the program's own steps make into the run-time, the
// screen and the tunes has an id of its own, the program's steps set the register to it before
// they make the call, and a run-time error takes the id in progress when it is raised. The
// report prints it as a fixed segment:offset address, the same in every run, which an operator
// looks up in the manual page's table of addresses.
//
// The ids and what they stand for are the program's own (app/call_site.h lists them in the
// order of its steps); here they are opaque numbers, and 0 is none: nothing of the program's
// own is in progress, as before the run's first step.
#pragma once

#include <cstdint>
#include <string_view>

namespace duskave {

enum class CallSite : std::uint8_t;

struct CallSiteAddress {
  std::uint16_t segment;
  std::uint16_t offset;
};

// The fixed address printed for a call site: the ids lie a fixed distance apart in the
// program's code segment, in their order; 0000:0000 for none.
CallSiteAddress callSiteAddress(CallSite site);

// The address as the report prints it: four upper-case hexadecimal digits, ":", four more.
struct CallSiteAddressText {
  char bytes[9];
  std::string_view text() const { return {bytes, sizeof bytes}; }
};
CallSiteAddressText callSiteAddressText(CallSite site) noexcept;

void setCallSite(CallSite site);
CallSite currentCallSite();

}  // namespace duskave
