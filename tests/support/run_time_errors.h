// Run-time errors in tests: the error a call raises, the report line of an error as text, and
// a code shown as its number and text when an expectation about it fails.
#pragma once

#include <ostream>
#include <string>
#include <utility>

#include "base/run_time_error.h"
#include "runtime/run_end.h"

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

// The report line of the error at the call site: CR LF, the message, the location, CR LF.
inline std::string reportText(ErrorCode code, CallSite site) {
  return std::string(reportLine(code, site).text());
}

}  // namespace testing
}  // namespace duskave
