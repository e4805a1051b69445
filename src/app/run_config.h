// The run's four settings, read once from DUSKAVE.CFG in the current directory.
#pragma once

#include "app/text_ops.h"

namespace duskave {

class FileChannels;

struct RunConfig {
  Text complimentsName;
  Text descriptionPrefix;
  Text listingPath;
  float descriptionColumn = 0;
};

// Reads DUSKAVE.CFG through channel 1: three text items and one number item. Channel 1 is
// closed again on return.
RunConfig readRunConfig(FileChannels& channels);

}  // namespace duskave
