// Letter case as the program folds it, for DOS names, drive letters, device names and the
// music notation: only the ASCII letters a to z change; every other byte, 128 to 255
// included, stays as it is.
#pragma once

namespace duskave {

constexpr bool isLowerAscii(char c) { return c >= 'a' && c <= 'z'; }

constexpr char toUpperAscii(char c) {
  return isLowerAscii(c) ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace duskave
