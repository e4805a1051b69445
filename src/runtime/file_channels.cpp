#include "runtime/file_channels.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "base/ascii.h"
#include "base/run_time_error.h"
#include "base/termination.h"
#include "runtime/line_item_reader.h"

namespace duskave {

namespace {

constexpr std::size_t kBufferSize = 512;
constexpr char kEndMark = 0x1A;
constexpr char kCr = 0x0D;
constexpr char kLf = 0x0A;

// A refused open. For writing, a missing entry can only be a directory of the path, since a
// missing file is created, and no room on the medium at the creation is no room for the entry;
// any other refusal is "Too many files" for writing and "File not found" for reading.
ErrorCode openError(HostError error, bool forOutput) {
  switch (error) {
    case HostError::kNotFound:
      return forOutput ? kPathNotFound : kFileNotFound;
    case HostError::kNotDirectory:
      return kPathNotFound;
    case HostError::kIsDirectory:
    case HostError::kAccessDenied:
      return kPathFileAccessError;
    case HostError::kTooManyFiles:
      return kTooManyFiles;
    case HostError::kReadOnly:
    case HostError::kLocked:
      return kPermissionDenied;
    case HostError::kIoError:
      return kDeviceIoError;
    case HostError::kNoMemory:
      return kOutOfMemory;
    default:
      return forOutput ? kTooManyFiles : kFileNotFound;
  }
}

// A refused read, write or cut: kPermissionDenied for a lock or a write-protected medium,
// kDeviceIoError for a hardware failure and on a character device, kPathFileAccessError
// otherwise.
ErrorCode transferError(HostError error, bool characterDevice) {
  if (characterDevice) return kDeviceIoError;
  switch (error) {
    case HostError::kLocked:
    case HostError::kReadOnly:
      return kPermissionDenied;
    case HostError::kIoError:
      return kDeviceIoError;
    default:
      return kPathFileAccessError;
  }
}

// A refused close. A host that only learns at the close that the data found no room (NFS,
// quotas) has lost bytes of the file: that is a full disk.
ErrorCode closeError(HostError error, bool characterDevice) {
  if (!characterDevice && error == HostError::kNoSpace) return kDiskFull;
  return transferError(error, characterDevice);
}

}  // namespace

// A channel's record. For an input channel it is also the source of its reader's bytes: the
// host file read a buffer at a time.
struct FileChannels::Channel final : ByteSource {
  explicit Channel(HostFiles& files) : host(files) {}

  std::size_t fill(char* into, std::size_t size) override;

  // Whether this channel and an open for `openMode` may not name the same file: one of them
  // writes. A named device never conflicts.
  bool conflictsWith(Mode openMode) const {
    return !namedDevice && (openMode == Mode::kOutput || mode == Mode::kOutput);
  }

  HostFiles& host;
  Mode mode = Mode::kInput;
  bool namedDevice = false;
  int handle = -1;
  bool emptyPending = false;
  bool characterDevice = false;
  bool toConsole = false;  // a screen device: its bytes go to the console, not to the handle
  // The host identity, fetched at the open for a file that existed, and for a created file
  // only when another open has to compare with it.
  bool identityKnown = false;
  FileIdentity identity;
  std::size_t bufferSize = kBufferSize;
  std::size_t waiting = 0;  // output: the bytes in the buffer, not yet written out
  std::string fullPath;     // empty on a named device
  LineItemReader reader;    // input: reads the buffer, which fill() fills
  std::array<char, kBufferSize> buffer;
};

// What the host opened for a channel.
struct FileChannels::HostOpen : OpenedFile {
  bool characterDevice = false;
  bool toConsole = false;
};

struct FileChannels::WriteOutcome {
  ErrorCode code = kNoError;
  bool release = false;  // a short write: the channel is closed and removed
  // The write waited for a reader and a termination request cut it short: the bytes are lost,
  // the channel is closed and removed, and the run ends as the request asks.
  bool interrupted = false;
};

FileChannels::FileChannels(HostFiles& host, DriveQueries& drives, FileLocator& locator,
                           ConsoleOutput* console, RunNotes* notes)
    : host_(host), notes_(notes), resolver_(drives), locator_(locator), console_(console) {}

FileChannels::~FileChannels() {
  for (auto& ch : channels_) {
    if (ch) host_.close(ch->handle);
  }
}

bool FileChannels::isOpen(int channel) const {
  return channel >= 1 && channel <= 255 && channels_[channel] != nullptr;
}

std::string_view FileChannels::fullPath(int channel) const {
  return isOpen(channel) ? std::string_view(channels_[channel]->fullPath) : std::string_view();
}

const LineItemReader::Counts* FileChannels::readCounts(int channel) const {
  if (!isOpen(channel) || channels_[channel]->mode != Mode::kInput) return nullptr;
  return &channels_[channel]->reader.counts();
}

// ---------------------------------------------------------------------------------------------
// Opening

void FileChannels::openInput(int channel, std::string_view path) {
  openNoted(channel, path, Mode::kInput);
}

// A file that existed and changed since the run began was written by this run: an earlier entry
// made it, and this open replaces it.
void FileChannels::openOutput(int channel, std::string_view path) {
  openNoted(channel, path, Mode::kOutput);
  if (notes_ == nullptr) return;
  const Channel& ch = *channels_[channel];
  if (ch.emptyPending && ch.identityKnown && ch.identity.modified > notes_->start) {
    notes_->sameFile.note(notes_->line);
  }
}

void FileChannels::openNoted(int channel, std::string_view path, Mode mode) {
  try {
    open(channel, path, mode);
  } catch (const PathRefused& refused) {
    noteFailedOpen(channel, path, mode, refused.refusal());
    throw;
  } catch (const RunTimeError&) {
    noteFailedOpen(channel, path, mode, PathRefusal{});
    throw;
  }
}

// The path as given; when it was resolved (the number and the path passed the first checks and
// the path names no device), why the resolution refused it, or its full path.
void FileChannels::noteFailedOpen(int channel, std::string_view path, Mode mode,
                                  const PathRefusal& refusal) {
  if (notes_ == nullptr) return;
  notes_->openForOutput = mode == Mode::kOutput;
  notes_->openPath.set(path);
  const bool resolving =
      channel >= 0 && channel <= 255 && !path.empty() && namedDevice(path) == NamedDevice::kNone;
  notes_->refusal = refusal;
  const bool resolved = resolving && refusal.reason == PathRefusal::Reason::kNone;
  notes_->openFullPath.set(resolved ? std::string_view(resolved_) : std::string_view());
}

void FileChannels::noteFailedChannel(const Channel& ch) {
  if (notes_ != nullptr) notes_->failedChannelPath.set(ch.fullPath);
}

// A device name: a path of 5 or more characters with ":" as its fifth.
FileChannels::NamedDevice FileChannels::namedDevice(std::string_view path) {
  if (path.size() < 5 || path[4] != ':') return NamedDevice::kNone;
  const char name[4] = {toUpperAscii(path[0]), toUpperAscii(path[1]), toUpperAscii(path[2]),
                        toUpperAscii(path[3])};
  const std::string_view word(name, 4);
  if (word == "KYBD") return NamedDevice::kKeyboard;
  if (word == "SCRN") return NamedDevice::kScreen;
  if (word == "CONS") return NamedDevice::kConsole;
  if (word == "COM1" || word == "COM2" || word == "LPT1" || word == "LPT2" || word == "LPT3") {
    return NamedDevice::kUnavailable;
  }
  if (word == "PIPE") return NamedDevice::kPipe;
  return NamedDevice::kNone;
}

// The checks come in this order: the channel number's range and the path; a device name, or the
// resolution of the path; channel 0 and a channel already open; the full path open on another
// channel. Only then does the host open the file or the device, and the channel takes its
// record.
void FileChannels::open(int channel, std::string_view path, Mode mode) {
  // A negative channel number is as far outside as one above 255.
  if (channel < 0 || channel > 255 || path.empty()) raiseError(kBadFileNameOrNumber);
  const NamedDevice device = namedDevice(path);
  const std::size_t nameStart = resolveFullPath(device, path);
  checkChannelFree(channel);
  if (device == NamedDevice::kNone) checkOpenFullPaths(mode);
  const HostOpen opened =
      device == NamedDevice::kNone ? openFile(mode, nameStart) : openDevice(device, mode);
  install(channel, mode, device != NamedDevice::kNone, opened);
}

// The full path of a file, into resolved_, and where its last name begins; a device has none.
// PIPE: is refused here.
std::size_t FileChannels::resolveFullPath(NamedDevice device, std::string_view path) {
  if (device == NamedDevice::kPipe) raiseError(kFeatureRemoved);
  if (device == NamedDevice::kNone) return resolver_.resolve(path, resolved_);
  resolved_.clear();
  return 0;
}

void FileChannels::checkChannelFree(int channel) const {
  if (channel == 0) raiseError(kBadFileNameOrNumber);
  if (channels_[channel]) raiseError(kFileAlreadyOpen);
}

// The full path open on another channel where one of the two writes: kFileAlreadyOpen.
void FileChannels::checkOpenFullPaths(Mode mode) const {
  for (int n = 1; n <= highestOpened_; ++n) {
    const auto& other = channels_[n];
    if (other && other->conflictsWith(mode) && other->fullPath == resolved_) {
      raiseError(kFileAlreadyOpen);
    }
  }
}

// The host opens the file of the full path. A file that existed is asked for its identity, when
// the locator did not give it, and compared with the files open on other channels.
FileChannels::HostOpen FileChannels::openFile(Mode mode, std::size_t nameStart) {
  HostOpen opened;
  const HostError error = mode == Mode::kInput
                              ? locator_.openForInput(resolved_, nameStart, opened)
                              : locator_.openForOutput(resolved_, nameStart, opened);
  if (error != HostError::kNone) raiseError(openError(error, mode == Mode::kOutput));
  // A created file is a new, empty, ordinary file: it is no character device and no file of
  // another channel, so nothing more is asked of the host for it.
  if (opened.created) return opened;
  if (!opened.identityKnown) {
    if (host_.identify(opened.handle, opened.identity) != HostError::kNone) {
      host_.close(opened.handle);
      raiseError(kDeviceIoError);
    }
    opened.identityKnown = true;
  }
  opened.characterDevice = opened.identity.characterDevice;
  if (!opened.characterDevice) checkOpenIdentities(mode, opened.identity, opened.handle);
  return opened;
}

// KYBD: and CONS: read standard input, SCRN: and CONS: write standard output, through the
// console when there is one (the handle on standard output is still taken, so that a device
// opens and fails as a file does). KYBD: cannot be written and SCRN: cannot be read:
// kBadFileMode, the error of a channel used against its mode. The serial and printer ports are
// not there: kDeviceUnavailable.
FileChannels::HostOpen FileChannels::openDevice(NamedDevice device, Mode mode) {
  int stream = 0;
  switch (device) {
    case NamedDevice::kKeyboard:
      if (mode == Mode::kOutput) raiseError(kBadFileMode);
      stream = 0;
      break;
    case NamedDevice::kScreen:
      if (mode == Mode::kInput) raiseError(kBadFileMode);
      stream = 1;
      break;
    case NamedDevice::kConsole:
      stream = mode == Mode::kInput ? 0 : 1;
      break;
    default:
      raiseError(kDeviceUnavailable);
  }
  HostOpen opened;
  const HostError error = host_.openStandard(stream, opened.handle);
  if (error == HostError::kTooManyFiles) raiseError(kTooManyFiles);
  if (error != HostError::kNone) raiseError(kDeviceIoError);
  opened.characterDevice = true;
  opened.toConsole = stream == 1 && console_ != nullptr;
  return opened;
}

// The same host file (device and inode) open on another channel counts as already open, by
// the same rule as equal full paths, so that no link or second drive can empty an open file.
// Character devices are exempt on both sides: they have no content that an open could empty.
void FileChannels::checkOpenIdentities(Mode mode, const FileIdentity& identity, int newHandle) {
  for (int n = 1; n <= highestOpened_; ++n) {
    const auto& other = channels_[n];
    if (!other || !other->conflictsWith(mode) || other->characterDevice) continue;
    if (!other->identityKnown) {
      if (host_.identify(other->handle, other->identity) != HostError::kNone) {
        host_.close(newHandle);
        raiseError(kDeviceIoError);
      }
      other->identityKnown = true;
    }
    if (other->identity.device == identity.device && other->identity.inode == identity.inode) {
      host_.close(newHandle);
      raiseError(kFileAlreadyOpen);
    }
  }
}

// The channel record, the one kept from the last close when there is one. Without store for a
// new one, the handle just opened is closed again.
std::unique_ptr<FileChannels::Channel> FileChannels::takeRecord(int handle) {
  std::unique_ptr<Channel> ch = std::move(spare_);
  if (ch) return ch;
  try {
    // Default-initialised: the buffer needs no clearing, what is read or written fills it.
    ch.reset(new Channel(host_));
  } catch (const std::bad_alloc&) {
    host_.close(handle);
    raiseError(kOutOfMemory);
  }
  return ch;
}

// The channel takes its record and the host's handle. A character device (the host needs no
// switch to raw transfer) passes its bytes one at a time, and the end mark is data on it. A
// created file is empty already, so it is not cut again at the first write-out.
void FileChannels::install(int channel, Mode mode, bool namedDevice, const HostOpen& opened) {
  std::unique_ptr<Channel> ch = takeRecord(opened.handle);
  ch->mode = mode;
  ch->namedDevice = namedDevice;
  ch->handle = opened.handle;
  ch->identityKnown = opened.identityKnown;
  ch->identity = opened.identity;
  ch->waiting = 0;
  // The record takes the path's store and leaves its own for the next open.
  ch->fullPath.swap(resolved_);
  ch->characterDevice = opened.characterDevice;
  ch->toConsole = opened.toConsole;
  ch->bufferSize = opened.characterDevice ? 1 : kBufferSize;
  ch->emptyPending = mode == Mode::kOutput && !opened.characterDevice && !opened.created;
  // Only an input channel's reader is ever asked; an output channel leaves the one its record
  // has as it is.
  if (mode == Mode::kInput) {
    ch->reader = LineItemReader(*ch, ch->buffer.data(), ch->bufferSize,
                                opened.characterDevice ? LineItemReader::EndMark::kIsData
                                                       : LineItemReader::EndMark::kEndsInput);
  }
  channels_[channel] = std::move(ch);
  highestOpened_ = std::max(highestOpened_, channel);
}

// ---------------------------------------------------------------------------------------------
// Closing

void FileChannels::close(int channel) {
  if (!isOpen(channel)) return;
  // Removed first: whatever fails below, the channel is closed and released.
  std::unique_ptr<Channel> ch = std::move(channels_[channel]);
  ErrorCode code = kNoError;
  if (ch->mode == Mode::kOutput) {
    const WriteOutcome outcome = writeOut(*ch, ch->buffer.data(), ch->waiting);
    // Cut short by a termination request: what waited is lost, and the run ends quietly.
    if (!outcome.interrupted) code = outcome.code;
    ch->waiting = 0;
  }
  const HostError error = host_.close(ch->handle);
  if (code == kNoError && error != HostError::kNone) code = closeError(error, ch->characterDevice);
  if (code != kNoError) noteFailedChannel(*ch);
  if (!spare_) spare_ = std::move(ch);
  if (code != kNoError) raiseError(code);
}

void FileChannels::closeAll() {
  for (int number = 1; number <= 255; ++number) {
    if (channels_[number]) close(number);
  }
}

// ---------------------------------------------------------------------------------------------
// Reading

FileChannels::Channel& FileChannels::inputChannel(int channel) {
  if (!isOpen(channel)) raiseError(kBadFileNameOrNumber);
  Channel& ch = *channels_[channel];
  if (ch.mode == Mode::kOutput) raiseError(kInputPastEndOfFile);
  return ch;
}

// A read of the host file into the channel's buffer. A run ended from outside stops here, at
// the next fill, even inside a line or an item that never ends (a device that gives only bytes
// that are dropped, as /dev/zero does).
std::size_t FileChannels::Channel::fill(char* into, std::size_t size) {
  pollTermination();
  std::size_t got = 0;
  const HostError error = host.read(handle, into, size, got);
  if (error == HostError::kInterrupted) pollTermination();
  if (error != HostError::kNone) raiseError(transferError(error, characterDevice));
  return got;
}

bool FileChannels::atEnd(int channel) {
  if (!isOpen(channel)) raiseError(kBadFileNameOrNumber);
  Channel& ch = *channels_[channel];
  if (ch.mode == Mode::kOutput) raiseError(kBadFileMode);
  return ch.reader.atEnd();
}

void FileChannels::readLine(int channel, std::string& into) {
  inputChannel(channel).reader.readLine(into);
}

std::string FileChannels::readTextItem(int channel) {
  return inputChannel(channel).reader.readTextItem();
}

float FileChannels::readNumberItem(int channel) {
  return inputChannel(channel).reader.readNumberItem();
}

// ---------------------------------------------------------------------------------------------
// Writing

FileChannels::Channel& FileChannels::outputChannel(int channel) {
  if (!isOpen(channel)) raiseError(kBadFileNameOrNumber);
  Channel& ch = *channels_[channel];
  if (ch.mode == Mode::kInput) raiseError(kBadFileMode);
  return ch;
}

void FileChannels::checkOutput(int channel) { outputChannel(channel); }

void FileChannels::writeLine(int channel, std::string_view text) {
  Channel& ch = outputChannel(channel);
  // The line and its end fit in the buffer: no write-out falls due, they are copied in. A
  // character device, whose buffer holds one byte, never goes this way.
  const std::size_t at = ch.waiting;
  if (ch.bufferSize - at >= text.size() + 2) {
    // The line end is placed first, so that the copy of the text is the last step and needs
    // nothing kept across it.
    char* into = ch.buffer.data() + at;
    into[text.size()] = kCr;
    into[text.size() + 1] = kLf;
    ch.waiting = at + text.size() + 2;
    std::memcpy(into, text.data(), text.size());
    return;
  }
  writeLineOut(channel, ch, text);
}

// A line that does not fit in the buffer, or any line of a character device: added piece by
// piece, with a write-out each time the buffer is full, and on a character device at its end.
// Out of line, so that the common line's way stays short.
void FileChannels::writeLineOut(int number, Channel& ch, std::string_view text) {
  static constexpr char kLineEnd[2] = {kCr, kLf};
  addBytes(number, ch, text.data(), text.size());
  addBytes(number, ch, kLineEnd, 2);
  if (ch.characterDevice) writeOutOrFail(number, ch);
}

// Adding bytes to the output buffer.
void FileChannels::addBytes(int number, Channel& ch, const char* data, std::size_t size) {
  while (size > 0) {
    if (ch.waiting == ch.bufferSize) {
      writeOutOrFail(number, ch);
      if (size >= kBufferSize) {
        const WriteOutcome outcome = writeOut(ch, data, size);
        if (outcome.code != kNoError) {
          if (outcome.release) releaseAfterFailure(number);
          if (outcome.interrupted) pollTermination();
          raiseError(outcome.code);
        }
        return;
      }
    }
    if (ch.characterDevice) {
      const char byte = *data++;
      --size;
      if (byte != kEndMark) ch.buffer[ch.waiting++] = byte;  // 0x1A is never sent
      continue;
    }
    const std::size_t n = std::min(ch.bufferSize - ch.waiting, size);
    std::memcpy(ch.buffer.data() + ch.waiting, data, n);
    ch.waiting += n;
    data += n;
    size -= n;
  }
}

// A write-out of the buffer; the buffer is empty afterwards, whatever the outcome.
void FileChannels::writeOutOrFail(int number, Channel& ch) {
  const WriteOutcome outcome = writeOut(ch, ch.buffer.data(), ch.waiting);
  ch.waiting = 0;
  if (outcome.code != kNoError) {
    if (outcome.release) releaseAfterFailure(number);
    if (outcome.interrupted) pollTermination();
    raiseError(outcome.code);
  }
}

// A write-out of the given bytes (the buffer, or a direct rest of 512 or more).
FileChannels::WriteOutcome FileChannels::writeOut(Channel& ch, const char* data, std::size_t size) {
  if (ch.emptyPending) {
    ch.emptyPending = false;
    const HostError error = host_.truncateToEmpty(ch.handle);
    if (error != HostError::kNone) return {transferError(error, ch.characterDevice), false};
  }
  while (size > 0) {
    std::size_t piece = size;
    if (ch.characterDevice) {
      if (const void* mark = std::memchr(data, kEndMark, size)) {
        piece = static_cast<std::size_t>(static_cast<const char*>(mark) - data);
      }
    }
    if (ch.toConsole) {
      // The screen takes every byte.
      if (piece > 0) console_->writeConsole({data, piece});
    } else if (piece > 0) {
      std::size_t written = 0;
      const HostError error = host_.write(ch.handle, data, piece, written);
      if (error == HostError::kInterrupted) {
        return {transferError(error, ch.characterDevice), true, true};
      }
      if (error == HostError::kNoSpace || (error == HostError::kNone && written < piece)) {
        return {ch.characterDevice ? kDeviceIoError : kDiskFull, true};
      }
      if (error != HostError::kNone) return {transferError(error, ch.characterDevice), false};
    }
    if (piece < size) ++piece;  // the end mark, dropped on a character device
    data += piece;
    size -= piece;
  }
  return {};
}

// After a short write: the file is closed and the channel removed before the error is raised.
void FileChannels::releaseAfterFailure(int number) {
  const std::unique_ptr<Channel> ch = std::move(channels_[number]);
  noteFailedChannel(*ch);
  host_.close(ch->handle);
}

}  // namespace duskave
