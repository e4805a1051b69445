// Bytes shown in a test's failure message: printable ASCII as it stands, every other byte as
// its hexadecimal code in angle brackets ("<0D><0A>").
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace duskave::testing {

inline std::string printable(std::string_view bytes) {
  std::string out;
  for (const unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "<%02X>", c);
      out += hex;
    }
  }
  return out;
}

}  // namespace duskave::testing
