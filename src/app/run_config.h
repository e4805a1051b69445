// The run's four settings, read once from DUSKAVE.CFG in the current directory.
#pragma once

#include <string>

namespace duskave {

class FileChannels;
struct RunNotes;

struct RunConfig {
  std::string complimentsName;
  std::string descriptionPrefix;
  std::string listingPath;
  float descriptionColumn = 0;
};

// Reads DUSKAVE.CFG through channel 1: three text items and one number item. Channel 1 is
// closed again on return. Notes the file's full path, the line each item begins on, a
// byte-order mark before the first, and the description prefix and column.
RunConfig readRunConfig(FileChannels& channels, RunNotes& notes);

}  // namespace duskave
