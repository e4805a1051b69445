// One cell of the text screen: a code page 437 character and its attribute byte
// (foreground in bits 0 to 3, background in bits 4 to 6, blink in bit 7).
#pragma once

#include <cstdint>

namespace duskave {

struct Cell {
  std::uint8_t character = ' ';
  std::uint8_t attribute = 0x07;

  friend bool operator==(const Cell&, const Cell&) = default;
};

}  // namespace duskave
