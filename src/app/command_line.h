// The command line. The program takes no options and ignores its arguments, with two
// exceptions that a Linux user types first: --help (or -h) and --version as the only argument
// are answered on standard output, and the run does not start.
#pragma once

#include <optional>
#include <string_view>

#include "app/version.h"

namespace duskave {

// The usage, for --help and -h (the version line, for --version, is app/version.h's).
extern const std::string_view kUsage;

// The answer to the arguments (argv[0] is the program's name): the usage or the version line
// when the only argument asks for it; nothing for every other argument list.
std::optional<std::string_view> commandLineAnswer(int argc, const char* const* argv);

}  // namespace duskave
