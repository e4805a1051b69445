// A text as one word of a shell command, quoted so that the shell takes it as it stands.
#pragma once

#include <string>

namespace duskave::testing {

inline std::string shellQuoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

}  // namespace duskave::testing
