#include "runtime/file_channels.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "base/ascii.h"
#include "base/byte_runs.h"
#include "base/run_time_error.h"
#include "base/termination.h"
#include "runtime/number_item.h"
#include "runtime/path_resolution.h"

namespace duskave {

namespace {

constexpr std::size_t kBufferSize = 512;
constexpr std::size_t kPieceSize = 255;
constexpr std::size_t kMaxReadText = 32766;
constexpr int kEnd = -1;  // what taking a byte gives at the end of the input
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

// A refused read, write or cut: 70 for a lock or a write-protected medium, 57 for a hardware
// failure and on a character device, 75 otherwise.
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

bool needsOwnHandling(char c) { return c == kCr || c == kLf || c == 0 || c == kEndMark; }

// How many of the bytes are none of CR, LF, 0x00 and the end mark, counted from the first: the
// bytes that a line takes as they are.
std::size_t plainRun(const char* bytes, std::size_t size) {
  return runUntilStop(bytes, size, needsOwnHandling);
}

}  // namespace

struct FileChannels::Channel {
  Mode mode = Mode::kInput;
  bool namedDevice = false;
  int handle = -1;
  bool moreData = false;
  bool emptyPending = false;
  bool characterDevice = false;
  // The host identity, fetched at the open for a file that existed, and for a created file
  // only when another open has to compare with it.
  bool identityKnown = false;
  FileIdentity identity;
  std::size_t bufferSize = kBufferSize;
  std::size_t count = 0;     // input: bytes the last read placed in the buffer
  std::size_t position = 0;  // input: next byte to take; output: bytes waiting
  std::string fullPath;      // empty on a named device
  std::array<char, kBufferSize> buffer;
};

struct FileChannels::WriteOutcome {
  ErrorCode code = kNoError;
  bool release = false;  // a short write: the channel is closed and removed
  // The write waited for a reader and a termination request cut it short: the bytes are lost,
  // the channel is closed and removed, and the run ends as the request asks.
  bool interrupted = false;
};

// The bytes of a line or an item: a piece of 255 characters, moved to a growing text each
// time it is full. The text is the collector's own, or one given to it whose store is used
// again.
class FileChannels::Collector {
 public:
  Collector() : text_(own_) {}
  // Collects into `text`, which is emptied first.
  explicit Collector(std::string& text) : text_(text) { text_.clear(); }
  Collector(const Collector&) = delete;
  Collector& operator=(const Collector&) = delete;

  void add(char c) {
    if (total_ == kMaxReadText) raiseError(kIllegalFunctionCall);
    if (used_ == kPieceSize) spill();
    piece_[used_++] = c;
    ++total_;
  }

  // Adds the first of the bytes, as add() would one by one, as far as the piece has room and
  // the length limit allows; the number added. What is left goes through add() again, which
  // moves the full piece or raises at the limit.
  std::size_t addRun(const char* data, std::size_t size) {
    size = std::min({size, kPieceSize - used_, kMaxReadText - total_});
    std::memcpy(piece_.data() + used_, data, size);
    used_ += size;
    total_ += size;
    return size;
  }

  std::size_t size() const { return total_; }

  // Everything collected, as one run of bytes.
  std::string_view bytes() {
    if (text_.empty()) return {piece_.data(), used_};
    spill();
    return text_;
  }

  // The result text: length bytes of the collection from position from.
  std::string result(std::size_t from, std::size_t length) {
    try {
      if (text_.empty()) return std::string(piece_.data() + from, length);
      spill();
      text_.resize(from + length);
      text_.erase(0, from);
      return std::move(text_);
    } catch (const std::bad_alloc&) {
      raiseError(kOutOfStringSpace);
    }
  }

  // Leaves everything collected in the text.
  void finish() { spill(); }

 private:
  void spill() {
    try {
      text_.append(piece_.data(), used_);
    } catch (const std::bad_alloc&) {
      raiseError(kOutOfStringSpace);
    }
    used_ = 0;
  }

  std::array<char, kPieceSize> piece_;
  std::size_t used_ = 0;
  std::size_t total_ = 0;
  std::string own_;
  std::string& text_;
};

FileChannels::FileChannels(HostFiles& host, DriveQueries& drives, FileLocator& locator)
    : host_(host), drives_(drives), locator_(locator) {}

FileChannels::~FileChannels() {
  for (auto& ch : channels_) {
    if (ch) host_.close(ch->handle);
  }
}

bool FileChannels::isOpen(int channel) const {
  return channel >= 1 && channel <= 255 && channels_[channel] != nullptr;
}

// ---------------------------------------------------------------------------------------------
// Opening

void FileChannels::openInput(int channel, std::string_view path) {
  open(channel, path, Mode::kInput);
}

void FileChannels::openOutput(int channel, std::string_view path) {
  open(channel, path, Mode::kOutput);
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

void FileChannels::open(int number, std::string_view path, Mode mode) {
  // 1, 2: the channel number's upper bound (a negative number is as far outside), the path.
  if (number < 0 || number > 255) raiseError(kBadFileNameOrNumber);
  if (path.empty()) raiseError(kBadFileNameOrNumber);

  // 3: a named device, or a file whose path is resolved.
  const NamedDevice device = namedDevice(path);
  if (device == NamedDevice::kPipe) raiseError(kFeatureRemoved);
  std::string& fullPath = resolved_;
  if (device == NamedDevice::kNone) {
    resolvePath(path, drives_, fullPath);
  } else {
    fullPath.clear();
  }

  // 4, 5: channel 0, a channel that is open.
  if (number == 0) raiseError(kBadFileNameOrNumber);
  if (channels_[number]) raiseError(kFileAlreadyOpen);

  // 6: the full path open in a conflicting way.
  if (device == NamedDevice::kNone) {
    for (int n = 1; n <= highestOpened_; ++n) {
      const auto& other = channels_[n];
      if (!other || other->namedDevice) continue;
      if (mode == Mode::kInput && other->mode != Mode::kOutput) continue;
      if (other->fullPath == fullPath) raiseError(kFileAlreadyOpen);
    }
  }

  // 7: the host opens the file (or the device).
  int handle = -1;
  bool created = false;
  bool characterDevice = false;
  bool identityKnown = false;
  FileIdentity identity;
  if (device != NamedDevice::kNone) {
    handle = openDevice(device, mode);
    characterDevice = true;
  } else {
    OpenedFile opened;
    const HostError error = mode == Mode::kInput ? locator_.openForInput(fullPath, opened)
                                                 : locator_.openForOutput(fullPath, opened);
    if (error != HostError::kNone) {
      raiseError(openError(error, mode == Mode::kOutput));
    }
    handle = opened.handle;
    created = opened.created;
    identityKnown = opened.identityKnown;
    identity = opened.identity;
    // A created file is a new, empty, ordinary file: it is no character device and no file of
    // another channel, so nothing more is asked of the host for it.
    if (!created) {
      if (!identityKnown) {
        if (host_.identify(handle, identity) != HostError::kNone) {
          host_.close(handle);
          raiseError(kDeviceIoError);
        }
        identityKnown = true;
      }
      characterDevice = identity.characterDevice;
      if (!characterDevice) checkIdentityConflicts(mode, identity, handle);
    }
  }

  // 8: the channel record, the one kept from the last close when there is one.
  std::unique_ptr<Channel> ch = std::move(spare_);
  if (!ch) {
    try {
      // Default-initialised: the buffer needs no clearing, what is read or written fills it.
      ch.reset(new Channel);
    } catch (const std::bad_alloc&) {
      host_.close(handle);
      raiseError(kOutOfMemory);
    }
  }
  ch->mode = mode;
  ch->namedDevice = device != NamedDevice::kNone;
  ch->handle = handle;
  ch->moreData = mode == Mode::kInput;
  ch->identityKnown = identityKnown;
  ch->identity = identity;
  ch->count = 0;
  ch->position = 0;
  // The record takes the path's store and leaves its own for the next open.
  ch->fullPath.swap(fullPath);

  // 9: a character device (the host needs no switch to raw transfer). A created file is
  // empty already, so it is not cut again at the first write-out.
  ch->characterDevice = characterDevice;
  ch->bufferSize = characterDevice ? 1 : kBufferSize;
  ch->emptyPending = mode == Mode::kOutput && !characterDevice && !created;

  channels_[number] = std::move(ch);
  highestOpened_ = std::max(highestOpened_, number);
}

// KYBD: and CONS: read standard input, SCRN: and CONS: write standard output. KYBD: cannot be
// written and SCRN: cannot be read: 54 "Bad file mode", the error of a channel used against
// its mode. The serial and printer ports are not there: 68 "Device unavailable".
int FileChannels::openDevice(NamedDevice device, Mode mode) {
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
  int handle = -1;
  const HostError error = host_.openStandard(stream, handle);
  if (error == HostError::kTooManyFiles) raiseError(kTooManyFiles);
  if (error != HostError::kNone) raiseError(kDeviceIoError);
  return handle;
}

// The same host file (device and inode) open on another channel counts as already open, by
// the same rule as equal full paths, so that no link or second drive can empty an open file.
// Character devices are exempt on both sides: they have no content that an open could empty.
void FileChannels::checkIdentityConflicts(Mode mode, const FileIdentity& identity, int newHandle) {
  for (int n = 1; n <= highestOpened_; ++n) {
    const auto& other = channels_[n];
    if (!other || other->namedDevice || other->characterDevice) continue;
    if (mode == Mode::kInput && other->mode != Mode::kOutput) continue;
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

// ---------------------------------------------------------------------------------------------
// Closing

void FileChannels::close(int number) {
  if (!isOpen(number)) return;
  // Removed first: whatever fails below, the channel is closed and released.
  std::unique_ptr<Channel> ch = std::move(channels_[number]);
  ErrorCode code = kNoError;
  if (ch->mode == Mode::kOutput) {
    const WriteOutcome outcome = writeOut(*ch, ch->buffer.data(), ch->position);
    // Cut short by a termination request: what waited is lost, and the run ends quietly.
    if (!outcome.interrupted) code = outcome.code;
    ch->position = 0;
  }
  const HostError error = host_.close(ch->handle);
  if (code == kNoError && error != HostError::kNone) code = closeError(error, ch->characterDevice);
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

FileChannels::Channel& FileChannels::inputChannel(int number) {
  if (!isOpen(number)) raiseError(kBadFileNameOrNumber);
  Channel& ch = *channels_[number];
  if (ch.mode == Mode::kOutput) raiseError(kInputPastEndOfFile);
  return ch;
}

// Taking a byte. The byte taken can be pushed back by stepping the position back by one.
int FileChannels::takeByte(Channel& ch) {
  if (!ch.moreData) return kEnd;
  if (ch.position == ch.count && !refill(ch)) return kEnd;
  const char byte = ch.buffer[ch.position++];
  if (byte == kEndMark && !ch.characterDevice) {
    --ch.position;
    ch.moreData = false;
    return kEnd;
  }
  return static_cast<unsigned char>(byte);
}

// The buffer read afresh from the host once every byte of it is taken; false at the end of the
// input, which clears moreData.
bool FileChannels::refill(Channel& ch) {
  // A run ended from outside stops at the next refill, even inside a line or an item that
  // never ends (a device that gives only bytes that are dropped, as /dev/zero does).
  pollTermination();
  std::size_t got = 0;
  const HostError error = host_.read(ch.handle, ch.buffer.data(), ch.bufferSize, got);
  if (error == HostError::kInterrupted) pollTermination();
  if (error != HostError::kNone) raiseError(transferError(error, ch.characterDevice));
  if (got == 0) {
    ch.moreData = false;
    return false;
  }
  ch.count = got;
  ch.position = 0;
  return true;
}

// After a CR that ends a line or an item: an LF is consumed with it, anything else stays.
void FileChannels::consumeLineFeed(Channel& ch) {
  const int next = takeByte(ch);
  if (next != kEnd && next != kLf) --ch.position;
}

bool FileChannels::atEnd(int number) {
  if (!isOpen(number)) raiseError(kBadFileNameOrNumber);
  Channel& ch = *channels_[number];
  if (ch.mode == Mode::kOutput) raiseError(kBadFileMode);
  if (!ch.moreData) return true;
  if (takeByte(ch) == kEnd) return true;
  --ch.position;
  return false;
}

std::string FileChannels::readLine(int number) {
  std::string line;
  readLine(number, line);
  return line;
}

void FileChannels::readLine(int number, std::string& into) {
  Channel& ch = inputChannel(number);
  // The common line: its bytes need no handling of their own and it ends with a CR that lies
  // in the buffer too. It is taken in one step, as the byte-by-byte path below would take it.
  if (ch.moreData && !ch.characterDevice && ch.position < ch.count) {
    const char* next = ch.buffer.data() + ch.position;
    const std::size_t run = plainRun(next, ch.count - ch.position);
    if (ch.position + run < ch.count && next[run] == kCr) {
      try {
        into.assign(next, run);
      } catch (const std::bad_alloc&) {
        raiseError(kOutOfStringSpace);
      }
      ch.position += run + 1;
      consumeLineFeed(ch);
      return;
    }
  }
  int b = takeByte(ch);
  if (b == kEnd) raiseError(kInputPastEndOfFile);
  Collector line(into);
  for (;;) {
    if (b == kEnd) break;
    if (b == kCr) {
      consumeLineFeed(ch);
      break;
    }
    if (b == kLf) {
      // The bytes right after an LF: further LFs, and one CR after them, belong to the line.
      line.add(kLf);
      for (;;) {
        b = takeByte(ch);
        if (b == kLf) {
          line.add(kLf);
          continue;
        }
        if (b == kCr) {
          line.add(kCr);
          b = takeByte(ch);
        }
        break;
      }
      continue;
    }
    if (b != 0) line.add(static_cast<char>(b));
    // The bytes that follow in the buffer and need no handling of their own are added as one
    // run, exactly as the byte-by-byte path above would add them.
    if (!ch.characterDevice) {
      const char* next = ch.buffer.data() + ch.position;
      ch.position += line.addRun(next, plainRun(next, ch.count - ch.position));
    }
    b = takeByte(ch);
  }
  line.finish();
}

// Scanning an item: the bytes of the next item, and what follows it consumed.
void FileChannels::scanItem(Channel& ch, bool textItem, Collector& collected) {
  int b;
  do {
    b = takeByte(ch);
  } while (b == ' ');
  if (b == kEnd) raiseError(kInputPastEndOfFile);

  if (textItem && b == '"') {
    collected.add('"');
    for (;;) {
      b = takeByte(ch);
      if (b == kEnd || b == '"') break;
      if (b != 0) collected.add(static_cast<char>(b));
    }
  } else {
    bool afterLineFeed = false;
    for (;; b = takeByte(ch)) {
      if (b == kEnd) break;
      if (b == kCr) {
        if (afterLineFeed) {  // a CR right after LFs is dropped and ends nothing
          afterLineFeed = false;
          continue;
        }
        consumeLineFeed(ch);
        return;  // nothing after a CR is consumed
      }
      if (b == ',') return;
      if (b == ' ' && !textItem) break;  // ended on a space: what follows is looked at below
      afterLineFeed = b == kLf;
      if (b == kLf) {
        if (!textItem) collected.add(kLf);
      } else if (b != 0) {
        collected.add(static_cast<char>(b));
      }
    }
  }

  // After a closing quote, a space or the end: skip spaces, consume one separator.
  do {
    b = takeByte(ch);
  } while (b == ' ');
  if (b == kEnd || b == ',') return;
  if (b == kCr) {
    consumeLineFeed(ch);
    return;
  }
  --ch.position;  // begins the next item
}

std::string FileChannels::readTextItem(int number) {
  Channel& ch = inputChannel(number);
  Collector collected;
  scanItem(ch, true, collected);
  const std::string_view bytes = collected.bytes();
  std::size_t from = 0;
  while (from < bytes.size() && (bytes[from] == ' ' || bytes[from] == '\t' || bytes[from] == kLf)) {
    ++from;
  }
  if (from < bytes.size() && bytes[from] == '"') {
    ++from;
    const std::size_t quote = bytes.find('"', from);
    const std::size_t end = quote == std::string_view::npos ? bytes.size() : quote;
    return collected.result(from, end - from);
  }
  std::size_t end = bytes.size();
  while (end > from && bytes[end - 1] == ' ') --end;
  return collected.result(from, end - from);
}

float FileChannels::readNumberItem(int number) {
  Channel& ch = inputChannel(number);
  Collector collected;
  scanItem(ch, false, collected);
  return numberItemValue(collected.bytes());
}

// ---------------------------------------------------------------------------------------------
// Writing

FileChannels::Channel& FileChannels::outputChannel(int number) {
  if (!isOpen(number)) raiseError(kBadFileNameOrNumber);
  Channel& ch = *channels_[number];
  if (ch.mode == Mode::kInput) raiseError(kBadFileMode);
  return ch;
}

void FileChannels::checkOutput(int number) { outputChannel(number); }

void FileChannels::writeLine(int number, std::string_view text) {
  Channel& ch = outputChannel(number);
  static constexpr char kLineEnd[2] = {kCr, kLf};
  if (!ch.characterDevice && ch.bufferSize - ch.position >= text.size() + 2) {
    // The line and its end fit in the buffer: no write-out falls due, they are copied in.
    std::memcpy(ch.buffer.data() + ch.position, text.data(), text.size());
    ch.position += text.size();
    std::memcpy(ch.buffer.data() + ch.position, kLineEnd, 2);
    ch.position += 2;
    return;
  }
  addBytes(number, ch, text.data(), text.size());
  addBytes(number, ch, kLineEnd, 2);
  if (ch.characterDevice) writeOutOrFail(number, ch);
}

// Adding bytes to the output buffer.
void FileChannels::addBytes(int number, Channel& ch, const char* data, std::size_t size) {
  while (size > 0) {
    if (ch.position == ch.bufferSize) {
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
      if (byte != kEndMark) ch.buffer[ch.position++] = byte;  // 0x1A is never sent
      continue;
    }
    const std::size_t n = std::min(ch.bufferSize - ch.position, size);
    std::memcpy(ch.buffer.data() + ch.position, data, n);
    ch.position += n;
    data += n;
    size -= n;
  }
}

// A write-out of the buffer; the buffer is empty afterwards, whatever the outcome.
void FileChannels::writeOutOrFail(int number, Channel& ch) {
  const WriteOutcome outcome = writeOut(ch, ch.buffer.data(), ch.position);
  ch.position = 0;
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
    if (piece > 0) {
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
  host_.close(ch->handle);
}

}  // namespace duskave
