// What each of the program's call sites stands for, in the words of the README's table of
// addresses: the model that the test of that table checks it against, and the words with which
// the whole-run tests name the call at which they failed something.
#pragma once

#include <string_view>

#include "app/call_site.h"

namespace duskave::testing {

// A short description of the call; empty for an id past the last.
std::string_view callSiteDescription(CallSite site);

}  // namespace duskave::testing
