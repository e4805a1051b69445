// Run-time errors in tests: the error a call raises, and a code shown as its number and text
// when an expectation about it fails.
#pragma once

#include <ostream>
#include <utility>

#include "base/run_time_error.h"

namespace duskave {

inline void PrintTo(ErrorCode code, std::ostream* out) {
  *out << static_cast<int>(code) << " \"" << messageText(code) << "\"";
}

namespace testing {

// The error that the call raises, or kNoError when it raises none.
template <typename Call>
ErrorCode errorOf(Call&& call) {
  try {
    std::forward<Call>(call)();
  } catch (const RunTimeError& error) {
    return error.code();
  }
  return kNoError;
}

}  // namespace testing
}  // namespace duskave
