// What every fuzz target checks of a run-time error: its number is one the error table holds.
// A violation aborts, so that libFuzzer keeps the input.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "base/run_time_error.h"

namespace duskave::fuzz {

inline void check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

inline void checkKnownError(const RunTimeError& error) {
  check(messageText(error.code()) != "Unprintable error", "an error number outside the table");
}

}  // namespace duskave::fuzz
