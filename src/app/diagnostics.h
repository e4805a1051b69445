// What the run says on standard error once it has ended and the terminal is given back, in the
// form of Linux tools ("duskave: ..."): after an error one line with the report's message and
// address, the Linux path and the line involved, what was wrong there and a hint where one
// helps; after a normal end one warning line for each silent trap of the input, with the first
// line that shows it and how many do. Made from the run's notes; asks the host nothing.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/fixed_line.h"
#include "base/run_time_error.h"
#include "ports/file_locator.h"
#include "runtime/run_notes.h"

namespace duskave {

// Where the run was started: the host's working directory, and the text of DUSKAVE_DRIVES
// (nothing when the variable is unset).
struct RunOrigin {
  std::string workingDirectory;
  std::optional<std::string> driveSetting;
};

// What the lines are made from: the notes, the locator that knows the host paths of the
// directories found, where the run was started and the window's size.
struct DiagnosticSources {
  const RunNotes& notes;
  const FileLocator& locator;
  const RunOrigin& origin;
  int windowWidth;
  int windowHeight;
};

// The line for the run's first error, which the call `site` met, ended by "\n".
std::string errorDiagnostic(ErrorCode code, CallSite site, const DiagnosticSources& sources);

// A warning line for each trap the notes hold, in a fixed order; "" for a clean input.
std::string trapWarnings(const DiagnosticSources& sources);

// A line in a store of its own, made without allocating.
using DiagnosticLine = FixedLine<256>;
// "duskave: ", the message and the address alone: the line when there is no memory for more.
DiagnosticLine plainDiagnostic(ErrorCode code, CallSite site) noexcept;
// The line of a run that could not be set up: no memory or thread for it, or no handle for the
// watch over the signals.
DiagnosticLine setUpDiagnostic(ErrorCode code, CallSite site) noexcept;

}  // namespace duskave
