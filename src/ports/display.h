// The terminal that shows the text screen, as the screen sees it: a sink for control sequences
// and text, and a list of terminal modes that are undone when the screen is given back.
#pragma once

#include <string_view>

namespace duskave {

class Display {
 public:
  virtual ~Display() = default;

  // Gathers bytes for the terminal; they reach it at the next flush.
  virtual void write(std::string_view bytes) = 0;
  virtual void flush() = 0;

  // Flushes what waits, sends `set` and records `undo`, which undoModes sends later.
  virtual void setMode(std::string_view set, std::string_view undo) = 0;

  // Flushes what waits, sends every recorded undo, the newest first, and gives the terminal
  // settings back as they were found.
  virtual void undoModes() = 0;

  // Whether what the terminal shows is no longer known (the run was stopped and continued, or
  // the terminal changed), so that the next frame must be drawn whole; the request is taken.
  virtual bool takeRedrawRequest() { return false; }
};

}  // namespace duskave
