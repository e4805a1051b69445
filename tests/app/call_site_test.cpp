#include "app/call_site.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <sstream>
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

// The README's table of addresses is the operator's only key to a report: it lists every call
// site, in order, with the address the report prints and the program's own description.
TEST(CallSite, TheReadmesTableOfAddressesIsTheProgramsOwn) {
  const std::string readme = readWholeFile(std::string(DUSKAVE_SOURCE_DIR) + "/README.md");
  ASSERT_FALSE(readme.empty());
  const std::regex row(R"(^\| ([0-9A-F]{4}:[0-9A-F]{4}) \| (.+) \|$)");
  std::vector<std::pair<std::string, std::string>> table;  // address, step
  std::istringstream lines(readme);
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (std::regex_match(line, match, row)) table.emplace_back(match[1], match[2]);
  }
  ASSERT_EQ(table.size(), static_cast<std::size_t>(CallSite::kCount) - 1);
  for (std::size_t i = 0; i < table.size(); ++i) {
    const auto site = static_cast<CallSite>(i + 1);
    EXPECT_EQ(table[i].first, addressText(site)) << "row " << i + 1;
    EXPECT_EQ(table[i].second, callSiteDescription(site)) << "row " << i + 1;
  }
}

}  // namespace
}  // namespace duskave
