// The file channels: numbered access (1 to 255) to sequential text files, read
// by lines or by items and written by lines, each through its own 512-byte buffer. The table
// opens and closes the files, checks the channel numbers and modes and writes the lines; the
// reads it hands to the channel's LineItemReader, which takes the host file's bytes through
// the channel.
//
// Every failure raises a RunTimeError; nothing here retries or reports by value.
// Besides equal full paths, a file whose host identity (device and inode) is that of a file
// open on another channel counts as already open (kFileAlreadyOpen), with the same input/output
// rule, so that no link and no second drive mapping can empty a file while it is read. A file
// open for output is locked by the host as well: a second output to it through a link or
// another mapping meets that lock first, and gets kPermissionDenied.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "ports/console_output.h"
#include "ports/drive_queries.h"
#include "ports/file_locator.h"
#include "ports/host_files.h"
#include "runtime/line_item_reader.h"
#include "runtime/path_resolution.h"
#include "runtime/run_notes.h"

namespace duskave {

class FileChannels {
 public:
  // `console`: where the screen devices' output goes (SCRN:, and CONS: for writing); null:
  // the host's standard output, as a character device. With `notes`, an open that fails notes
  // the path it was given, a write-out or close that fails the full path of its channel, and an
  // open for output of a file changed since notes->start notes notes->line as one that made an
  // earlier entry's description file again.
  FileChannels(HostFiles& host, DriveQueries& drives, FileLocator& locator,
               ConsoleOutput* console = nullptr, RunNotes* notes = nullptr);
  // Releases the host handles still open without writing out their waiting output: the end
  // sequence of the run closes the channels through closeAll first.
  ~FileChannels();
  FileChannels(const FileChannels&) = delete;
  FileChannels& operator=(const FileChannels&) = delete;

  // Opens the existing file named by path for reading on the closed channel.
  void openInput(int channel, std::string_view path);
  // Opens the file named by path for writing on the closed channel; a missing file is created,
  // an existing one is emptied at its first write-out.
  void openOutput(int channel, std::string_view path);

  // Writes out waiting output, closes the file and frees the number; a channel that is not
  // open is ignored. On a failure the channel is released before the error is raised.
  void close(int channel);
  // Closes one open channel after another, lowest number first, until none is open. When a
  // close fails, that channel is already released; calling closeAll again goes on with the
  // others.
  void closeAll();

  // True when nothing more can be read from the input channel.
  bool atEnd(int channel);
  // The next line of the input channel, without its line end, into `into`, whose store is used
  // again: the caller reads line after line.
  void readLine(int channel, std::string& into);
  // The next text item of the input channel.
  std::string readTextItem(int channel);
  // The next number item of the input channel.
  float readNumberItem(int channel);

  // Raises exactly the channel errors that writeLine would raise (kBadFileNameOrNumber,
  // kBadFileMode), nothing else.
  void checkOutput(int channel);
  // Writes the text's bytes and then CR LF to the output channel.
  void writeLine(int channel, std::string_view text);

  // Whether the channel number is open (for the end sequence's checks and for tests).
  bool isOpen(int channel) const;
  // The full path of an open channel; "" for a channel that is not open or is a named device.
  std::string_view fullPath(int channel) const;
  // What the reader of an input channel has counted; null for a channel not open for input.
  const LineItemReader::Counts* readCounts(int channel) const;

 private:
  enum class Mode { kInput, kOutput };
  enum class NamedDevice { kNone, kKeyboard, kScreen, kConsole, kUnavailable, kPipe };
  struct Channel;
  struct HostOpen;
  struct WriteOutcome;

  static NamedDevice namedDevice(std::string_view path);
  void openNoted(int channel, std::string_view path, Mode mode);
  void noteFailedOpen(int channel, std::string_view path, Mode mode, const PathRefusal& refusal);
  void noteFailedChannel(const Channel& ch);
  void open(int channel, std::string_view path, Mode mode);
  std::size_t resolveFullPath(NamedDevice device, std::string_view path);
  void checkChannelFree(int channel) const;
  void checkOpenFullPaths(Mode mode) const;
  HostOpen openFile(Mode mode, std::size_t nameStart);
  HostOpen openDevice(NamedDevice device, Mode mode);
  void checkOpenIdentities(Mode mode, const FileIdentity& identity, int newHandle);
  std::unique_ptr<Channel> takeRecord(int handle);
  void install(int channel, Mode mode, bool namedDevice, const HostOpen& opened);

  Channel& inputChannel(int channel);
  Channel& outputChannel(int channel);

  [[gnu::noinline]] void writeLineOut(int number, Channel& ch, std::string_view text);
  void addBytes(int number, Channel& ch, const char* data, std::size_t size);
  void writeOutOrFail(int number, Channel& ch);
  WriteOutcome writeOut(Channel& ch, const char* data, std::size_t size);
  void releaseAfterFailure(int number);

  HostFiles& host_;
  RunNotes* notes_;
  // Resolves the paths; one description file after another in one directory resolves only its
  // own name.
  PathResolver resolver_;
  FileLocator& locator_;
  ConsoleOutput* console_;
  std::array<std::unique_ptr<Channel>, 256> channels_;
  // The record of the channel closed last, kept for the next open, which then needs no
  // allocation: a run opens one description file after another.
  std::unique_ptr<Channel> spare_;
  // The full path of the open in progress; its store is used again from one open to the next.
  std::string resolved_;
  // No number above this one has ever been open, so the searches of the open channels stop
  // here.
  int highestOpened_ = 0;
};

}  // namespace duskave
