// Fakes for unit tests of the screen: a Display and an OutputStream that keep what they get,
// and a DeadlineTimer that the test runs by hand.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ports/deadline_timer.h"
#include "ports/display.h"
#include "ports/output_stream.h"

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

class RecordingStream : public OutputStream {
 public:
  void write(std::string_view bytes) override { written += bytes; }
  void flush() override { flushed = written; }
  std::string written;
  std::string flushed;  // what was written up to the last flush
};

class ManualTimer : public DeadlineTimer {
 public:
  void setStep(std::function<void()> newStep) override { step = std::move(newStep); }
  void runAt(Clock::time_point deadline) override {
    ++sets;
    if (!due || deadline < *due) due = deadline;
  }
  // Runs the step as the timer's thread does once the deadline has passed.
  void fire() {
    due.reset();
    if (step) step();
  }

  std::function<void()> step;
  std::optional<Clock::time_point> due;  // the deadline set and not run yet
  int sets = 0;
};

}  // namespace duskave::testing
