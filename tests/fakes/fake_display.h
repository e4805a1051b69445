// A display for unit tests of the screen: it keeps what it is sent, and the undos of the modes
// set on it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ports/display.h"

namespace duskave::testing {

class RecordingDisplay : public Display {
 public:
  void write(std::string_view bytes) override { pending += bytes; }
  void flush() override {
    sent += pending;
    pending.clear();
    ++flushes;
  }
  void setMode(std::string_view set, std::string_view undo) override {
    flush();
    sent += set;
    undos.insert(undos.begin(), std::string(undo));
  }
  void undoModes() override {
    flush();
    for (const std::string& undo : undos) sent += undo;
    undos.clear();
    ++undoCalls;
  }

  std::string pending;
  std::string sent;
  std::vector<std::string> undos;  // newest first
  int flushes = 0;
  int undoCalls = 0;
};

}  // namespace duskave::testing
