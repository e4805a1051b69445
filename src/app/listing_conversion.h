// The conversion of the listing into description files: every entry line starts a new
// description file with a four-line header, and every line adds one description line to the
// file of the last entry line. The path of each new file is shown on the progress line.
#pragma once

#include "app/run_config.h"

namespace duskave {

class FileChannels;
class TextScreen;
struct RunNotes;

// Reads the listing on channel 1 and writes through channel 2, which stays open on the last
// description file for the end of the run to close. Notes the listing's full path, the line it
// is at, and the lines of its silent traps: the LF characters in its lines, a byte-order mark at
// its start, entry lines without ".", continuation lines with text before the description
// column.
void convertListing(const RunConfig& config, FileChannels& channels, TextScreen& screen,
                    RunNotes& notes);

}  // namespace duskave
