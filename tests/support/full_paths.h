// Full paths for the tests of what takes them: a path resolved on its own, and the locator's
// opens of a full path told where its last name begins, as the channels tell it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "ports/drive_queries.h"
#include "ports/file_locator.h"

namespace duskave::testing {

// The full path of the path, resolved by a resolver of its own (nothing kept from another
// path). Raises what the resolution raises.
std::string resolvePath(std::string_view path, DriveQueries& drives);

// Where the last name of a full path begins, after the separator that ends its directory part
// (its separators as typed, "C:" for the root); 0 for a text that is no full path (a drive
// letter, ":" and a separator do not begin it), which the locator refuses as kNotDirectory.
std::size_t nameStartOf(std::string_view fullPath);

HostError openForInput(FileLocator& locator, const std::string& fullPath, OpenedFile& opened);
HostError openForOutput(FileLocator& locator, const std::string& fullPath, OpenedFile& opened);

}  // namespace duskave::testing
