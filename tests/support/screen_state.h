// What a text screen's cells, cursor and colours hold, read for the tests that check the screen
// model itself: the run only draws them, and a display only receives the bytes that change
// what it shows.
#pragma once

#include <cstdint>

#include "console/screen_cell.h"
#include "console/text_screen.h"

namespace duskave::testing {

struct ScreenState {
  static Cell cell(const TextScreen& screen, int row, int column) {
    return screen.cell(row, column);
  }
  static int cursorRow(const TextScreen& screen) { return screen.cursorRow_; }
  static int cursorColumn(const TextScreen& screen) { return screen.cursorColumn_; }
  static std::uint8_t currentAttribute(const TextScreen& screen) {
    return screen.currentAttribute_;
  }
  static int width(const TextScreen& screen) { return screen.width_; }
  static int height(const TextScreen& screen) { return screen.height_; }
};

inline Cell cellOf(const TextScreen& screen, int row, int column) {
  return ScreenState::cell(screen, row, column);
}
inline int cursorRowOf(const TextScreen& screen) { return ScreenState::cursorRow(screen); }
inline int cursorColumnOf(const TextScreen& screen) { return ScreenState::cursorColumn(screen); }
inline std::uint8_t currentAttributeOf(const TextScreen& screen) {
  return ScreenState::currentAttribute(screen);
}
inline int widthOf(const TextScreen& screen) { return ScreenState::width(screen); }
inline int heightOf(const TextScreen& screen) { return ScreenState::height(screen); }

}  // namespace duskave::testing
