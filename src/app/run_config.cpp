/*
 * Fills the run's settings from successive items of one file, moving the call-site register before
 * each channel call so that an error names the read that failed.
 */
#include "app/run_config.h"

#include "app/call_site.h"
#include "runtime/file_channels.h"

namespace duskave {

RunConfig readRunConfig(FileChannels& channels) {
  RunConfig config;
  setCallSite(CallSite::kConfigOpen);
  channels.openInput(1, "DUSKAVE.CFG");
  setCallSite(CallSite::kConfigReadCompliments);
  config.complimentsName = channels.readTextItem(1);
  setCallSite(CallSite::kConfigReadPrefix);
  config.descriptionPrefix = channels.readTextItem(1);
  setCallSite(CallSite::kConfigReadListing);
  config.listingPath = channels.readTextItem(1);
  setCallSite(CallSite::kConfigReadColumn);
  config.descriptionColumn = channels.readNumberItem(1);
  setCallSite(CallSite::kConfigClose);
  // convertListing opens the listing on this same channel number.
  channels.close(1);
  return config;
}

}  // namespace duskave
