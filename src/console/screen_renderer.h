// Turns the cells of the text screen into ECMA-48 control sequences: it remembers what the
// terminal shows and writes only the cells that differ, in PC colours mapped onto the
// terminal's eight colours and their bright forms, or, without colour, every cell in the
// terminal's plain rendition (SGR 0): the same characters at the same places.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "console/screen_cell.h"

namespace duskave {

class ScreenRenderer {
 public:
  ScreenRenderer(int width, int height, bool utf8, bool colour = true);

  // What the terminal shows is not known: the next frame is drawn whole.
  void invalidate();
  // What the terminal shows is not known and may reach past the screen (a window resized
  // wider or taller, or drawn on by another program): appends the bytes that erase the whole
  // window in the terminal's plain rendition, and the next frame is drawn whole.
  void eraseWindow(std::string& out);

  // Appends the bytes that change the terminal from the frame drawn last to `cells`
  // (row by row, `width` cells a row).
  void drawFrame(const std::vector<Cell>& cells, std::string& out);

  // Appends the bytes that put the terminal's cursor at a row and column counted from 1.
  void placeCursor(int row, int column, std::string& out);

  // Appends the select-graphic-rendition sequence that draws an attribute byte.
  static void appendAttribute(std::uint8_t attribute, std::string& out);

  // The most bytes a frame of this size can take (the window erased first, every cell with
  // its own cursor position and rendition), and a cursor placement after it: a store of this
  // size is never outgrown.
  std::size_t largestFrame() const;

 private:
  int width_;
  int height_;
  bool utf8_;
  bool colour_;
  std::vector<Cell> shown_;
  bool shownKnown_ = false;
  // Where the terminal's cursor stands and which attribute it draws in (kPlain without
  // colour); 0 and -1 when unknown.
  int cursorRow_ = 0;
  int cursorColumn_ = 0;
  int attribute_ = -1;
};

}  // namespace duskave
