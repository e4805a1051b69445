// A display for unit tests of the screen: it keeps what it is sent, and the undos of the modes
// set on it; or, for a test that counts allocations, only the number of bytes written, so that
// it allocates nothing. It can ask for the whole frame to be drawn anew.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ports/display.h"

namespace duskave::testing {

class RecordingDisplay : public Display {
 public:
  enum class Keeps {
    kBytes,  // what is sent, in sent (pending until a flush), and the undos of the modes
    kCount,  // only the count of the bytes written; nothing allocated
  };
  explicit RecordingDisplay(Keeps keeps = Keeps::kBytes) : keeps_(keeps) {}

  void write(std::string_view bytes) override {
    written += bytes.size();
    if (keeps_ == Keeps::kBytes) pending += bytes;
  }
  void flush() override {
    sent += pending;
    pending.clear();
    ++flushes;
  }
  void setMode(std::string_view set, std::string_view undo) override {
    flush();
    if (keeps_ == Keeps::kCount) return;
    sent += set;
    undos.insert(undos.begin(), std::string(undo));
  }
  void undoModes() override {
    flush();
    for (const std::string& undo : undos) sent += undo;
    undos.clear();
    ++undoCalls;
  }
  bool takeRedrawRequest() override { return std::exchange(redrawRequested, false); }

  std::string pending;
  std::string sent;
  std::vector<std::string> undos;  // newest first
  std::size_t written = 0;         // the bytes written, kept or not (the modes not counted)
  int flushes = 0;
  int undoCalls = 0;
  bool redrawRequested = false;  // taken by the next takeRedrawRequest

 private:
  Keeps keeps_;
};

}  // namespace duskave::testing
