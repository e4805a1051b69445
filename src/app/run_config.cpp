/*
 * Reads the settings in their fixed file order and fills the notes along the way, so an error at a
 * later item leaves the earlier notes in place. The call site is set before each open, read and
 * close, so it names the step in progress.
 */
#include "app/run_config.h"

#include "app/call_site.h"
#include "runtime/file_channels.h"
#include "runtime/run_notes.h"

namespace duskave {

RunConfig readRunConfig(FileChannels& channels, RunNotes& notes) {
  RunConfig config;
  setCallSite(CallSite::kConfigOpen);
  channels.openInput(1, "DUSKAVE.CFG");
  notes.configFullPath.set(channels.fullPath(1));
  // Where the item about to be read begins: after the line ends the items before it took.
  auto noteItemLine = [&](int item) { notes.itemLines[item] = channels.readCounts(1)->itemLine; };
  setCallSite(CallSite::kConfigReadCompliments);
  noteItemLine(0);
  config.complimentsName = channels.readTextItem(1);
  if (config.complimentsName.starts_with(kByteOrderMark)) notes.configMark.note(1);
  setCallSite(CallSite::kConfigReadPrefix);
  noteItemLine(1);
  config.descriptionPrefix = channels.readTextItem(1);
  notes.descriptionPrefix.set(config.descriptionPrefix);
  setCallSite(CallSite::kConfigReadListing);
  noteItemLine(2);
  config.listingPath = channels.readTextItem(1);
  notes.listingPath.set(config.listingPath);
  setCallSite(CallSite::kConfigReadColumn);
  noteItemLine(3);
  // Stays an unrounded float: a column out of range fails only when convertListing writes its
  // first description line.
  config.descriptionColumn = channels.readNumberItem(1);
  notes.descriptionColumn = config.descriptionColumn;
  setCallSite(CallSite::kConfigClose);
  // convertListing opens the listing on this same channel.
  channels.close(1);
  return config;
}

}  // namespace duskave
