#include "app/call_site.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "support/call_site_descriptions.h"
#include "support/temp_directory.h"

namespace duskave {
namespace {

using testing::callSiteDescription;

std::string addressText(CallSite site) {
  const CallSiteAddress address = callSiteAddress(site);
  char text[10];
  std::snprintf(text, sizeof text, "%04X:%04X", address.segment, address.offset);
  return text;
}

TEST(CallSite, EveryCallSiteHasItsOwnAddressAndDescription) {
  for (int i = 1; i < static_cast<int>(CallSite::kCount); ++i) {
    auto site = static_cast<CallSite>(i);
    EXPECT_FALSE(callSiteDescription(site).empty()) << i;
    if (i > 1) {
      EXPECT_GT(callSiteAddress(site).offset, callSiteAddress(static_cast<CallSite>(i - 1)).offset);
    }
  }
}

// The manual page's table of addresses (its section ADDRESSES) is the operator's only key to a
// report: it lists every call site, in order, from the run's set-up at 0000:0000 on, with the
// address the report prints and the program's own description.
TEST(CallSite, TheManualPagesTableOfAddressesIsTheProgramsOwn) {
  const std::string page = readWholeFile(std::string(DUSKAVE_SOURCE_DIR) + "/doc/duskave.1.in");
  const auto begin = page.find("\n.SH ADDRESSES\n");
  ASSERT_NE(begin, std::string::npos);
  const std::string section = page.substr(begin, page.find("\n.SH ", begin + 1) - begin);
  const std::regex row(R"(\n\.TP 12\n\.B ([0-9A-F]{4}:[0-9A-F]{4})\n([^\n]+))");
  std::vector<std::pair<std::string, std::string>> table;  // address, step
  for (std::sregex_iterator it(section.begin(), section.end(), row), none; it != none; ++it) {
    table.emplace_back((*it)[1], (*it)[2]);
  }
  ASSERT_EQ(table.size(), static_cast<std::size_t>(CallSite::kCount));
  for (std::size_t i = 0; i < table.size(); ++i) {
    const auto site = static_cast<CallSite>(i);
    EXPECT_EQ(table[i].first, addressText(site)) << "row " << i + 1;
    EXPECT_EQ(table[i].second, callSiteDescription(site)) << "row " << i + 1;
  }
}

}  // namespace
}  // namespace duskave
