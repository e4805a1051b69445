// One cell of the text screen: a code page 437 character and its attribute byte
// (foreground in bits 0 to 3, background in bits 4 to 6, blink in bit 7).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace duskave {

struct Cell {
  std::uint8_t character = ' ';
  std::uint8_t attribute = 0x07;

  friend bool operator==(const Cell&, const Cell&) = default;
};

// Texts and fills go into the cells sixteen at a time. These steps are always inlined in the
// caller: a count it knows (the progress line's) then makes them a few vector moves.
constexpr std::size_t kCellBlock = 16;

// Runs `step` over places 0 to count - 1, for a count of at least sixteen, sixteen places at a
// time: at every sixteenth place, and last at the sixteen that end where the count ends,
// doing again, with the same result, places done before.
template <typename Step>
[[gnu::always_inline]] inline void inBlocks(std::size_t count, Step step) {
  for (std::size_t at = 0; at + kCellBlock < count; at += kCellBlock) step(at);
  step(count - kCellBlock);
}

// Puts the characters into as many cells, all in one attribute. The cells and the text never
// overlap: told so, the compiler turns a copy of a fixed length into vector moves.
template <std::size_t kCount>
void copyIntoCells(Cell* __restrict cells, const char* __restrict characters,
                   std::uint8_t attribute) {
  for (std::size_t i = 0; i < kCount; ++i) {
    cells[i] = Cell{static_cast<std::uint8_t>(characters[i]), attribute};
  }
}

// The same for any count.
[[gnu::always_inline]] inline void copyIntoCells(Cell* __restrict cells,
                                                 const char* __restrict characters,
                                                 std::size_t count, std::uint8_t attribute) {
  if (count < kCellBlock) {
    for (std::size_t i = 0; i < count; ++i) {
      cells[i] = Cell{static_cast<std::uint8_t>(characters[i]), attribute};
    }
    return;
  }
  inBlocks(count, [&](std::size_t at) {
    copyIntoCells<kCellBlock>(cells + at, characters + at, attribute);
  });
}

// Puts one cell into as many cells: from a block of sixteen of it, which the compiler makes
// from the cell's two bytes taken as one number.
[[gnu::always_inline]] inline void fillCells(Cell* cells, std::size_t count, Cell cell) {
  if (count < kCellBlock) {
    for (std::size_t i = 0; i < count; ++i) cells[i] = cell;
    return;
  }
  const auto both = std::bit_cast<std::uint16_t>(cell);
  std::uint16_t block[kCellBlock];
  for (std::size_t i = 0; i < kCellBlock; ++i) block[i] = both;
  inBlocks(count, [&](std::size_t at) { std::memcpy(cells + at, block, sizeof block); });
}

}  // namespace duskave
