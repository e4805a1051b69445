/*
 * Makes the run-time errors and finds their message texts. raiseError throws an error stamped with
 * the call site in progress; runOn catches it and passes its code and site on to the report.
 */
#include "base/run_time_error.h"

#include <array>
#include <utility>

namespace duskave {

namespace {

// Keep the stated size equal to the entries: a shorter list would be filled up with zero codes and
// empty texts.
constexpr std::array<std::pair<ErrorCode, std::string_view>, 24> kMessages{{
    {kIllegalFunctionCall, "Illegal function call"},
    {kOverflow, "Overflow"},
    {kOutOfMemory, "Out of memory"},
    {kTypeMismatch, "Type mismatch"},
    {kOutOfStringSpace, "Out of string space"},
    {kDeviceTimeout, "Device timeout"},
    {kDeviceFault, "Device fault"},
    {kOutOfPaper, "Out of paper"},
    {kBadFileNameOrNumber, "Bad file name or number"},
    {kFileNotFound, "File not found"},
    {kBadFileMode, "Bad file mode"},
    {kFileAlreadyOpen, "File already open"},
    {kDeviceIoError, "Device I/O error"},
    {kDiskFull, "Disk full"},
    {kInputPastEndOfFile, "Input past end of file"},
    {kBadFileName, "Bad file name"},
    {kTooManyFiles, "Too many files"},
    {kDeviceUnavailable, "Device unavailable"},
    {kPermissionDenied, "Permission denied"},
    {kDiskNotReady, "Disk not ready"},
    {kDiskMediaError, "Disk-media error"},
    {kPathFileAccessError, "Path/File access error"},
    {kPathNotFound, "Path not found"},
    {kFeatureRemoved, "Feature removed"},
}};

}  // namespace

RunTimeError::RunTimeError(ErrorCode code) : code_(code), site_(currentCallSite()) {}

// Leaves the register unread, so runOn can rebuild a caught error with the site it saved.
RunTimeError::RunTimeError(ErrorCode code, CallSite site) : code_(code), site_(site) {}

// Ends in a zero byte only because messageText returns whole string literals.
const char* RunTimeError::what() const noexcept { return messageText(code_).data(); }

void raiseError(ErrorCode code) { throw RunTimeError(code); }

std::string_view messageText(ErrorCode code) {
  for (const auto& [number, text] : kMessages) {
    if (number == code) return text;
  }
  // A code without an entry still gets a text.
  return "Unprintable error";
}

}  // namespace duskave
