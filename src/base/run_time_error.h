// The error value that every failing operation of a run raises, and the table of its texts.
#pragma once

#include <cstdint>
#include <exception>
#include <new>
#include <string_view>
#include <system_error>

#include "base/call_site.h"

namespace duskave {

// The error numbers this program can raise, those of the run-time error table; kNoError (0)
// stands for none where a result may or may not be an error. The program names the codes
// unqualified, as the table does (the using-declaration below); being an enum class, a code
// never mixes with other numbers.
enum class ErrorCode : std::uint8_t {
  kNoError = 0,
  kIllegalFunctionCall = 5,
  kOverflow = 6,
  kOutOfMemory = 7,
  kTypeMismatch = 13,
  kOutOfStringSpace = 14,
  kDeviceTimeout = 24,
  kDeviceFault = 25,
  kOutOfPaper = 27,
  kBadFileNameOrNumber = 52,
  kFileNotFound = 53,
  kBadFileMode = 54,
  kFileAlreadyOpen = 55,
  kDeviceIoError = 57,
  kDiskFull = 61,
  kInputPastEndOfFile = 62,
  kBadFileName = 64,
  kTooManyFiles = 67,
  kDeviceUnavailable = 68,
  kPermissionDenied = 70,
  kDiskNotReady = 71,
  kDiskMediaError = 72,
  kPathFileAccessError = 75,
  kPathNotFound = 76,
  kFeatureRemoved = 80,
};
using enum ErrorCode;

// A run-time error: its number and the call site of the program's own steps that was in
// progress when it arose. Nothing catches it but the outermost guard of the run.
class RunTimeError : public std::exception {
 public:
  // Takes the call site from the call-site register at the moment of raising.
  explicit RunTimeError(ErrorCode code);
  RunTimeError(ErrorCode code, CallSite site);

  ErrorCode code() const { return code_; }
  CallSite callSite() const { return site_; }
  const char* what() const noexcept override;

 private:
  ErrorCode code_;
  CallSite site_;
};

// Raises the error with the given number at the current call site.
[[noreturn]] void raiseError(ErrorCode code);

// Calls `step` and gives what it gives. The one place where the C++ library's exceptions become
// run-time errors, as hostErrorFromErrno is for errno: std::bad_alloc (no memory) and
// std::system_error (a thread that could not be had) are raised again as kOutOfMemory at the
// call in progress. Every other exception passes as it is.
template <typename Step>
decltype(auto) mapLibraryErrors(Step&& step) {
  try {
    return step();
  } catch (const std::bad_alloc&) {
    raiseError(kOutOfMemory);
  } catch (const std::system_error&) {
    raiseError(kOutOfMemory);
  }
}

// The text of an error number; "Unprintable error" for a number the table does not hold.
std::string_view messageText(ErrorCode code);

}  // namespace duskave
