#include "runtime/line_item_reader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>

#include "base/byte_runs.h"
#include "base/run_time_error.h"
#include "runtime/number_item.h"

namespace duskave {

namespace {

constexpr std::size_t kPieceSize = 255;
constexpr std::size_t kMaxReadText = 32766;
constexpr char kCr = 0x0D;
constexpr char kLf = 0x0A;

bool needsOwnHandling(char c) {
  return c == kCr || c == kLf || c == 0 || c == LineItemReader::kEndMark;
}

// How many of the bytes are none of CR, LF, 0x00 and the end mark, counted from the first: the
// bytes that a line takes as they are.
std::size_t plainRun(const char* bytes, std::size_t size) {
  return runUntilStop(bytes, size, needsOwnHandling);
}

}  // namespace

// The bytes of a line or an item: a piece of 255 characters, moved to a growing text each
// time it is full. The text is the collector's own, or one given to it whose store is used
// again.
class LineItemReader::Collector {
 public:
  Collector() : text_(own_) {}
  // Collects into `text`, after the bytes it holds already, which count towards the limit.
  explicit Collector(std::string& text) : total_(text.size()), text_(text) {}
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

// ---------------------------------------------------------------------------------------------
// Taking bytes

// The buffer filled afresh once every byte of it is taken; false at the end of the input,
// which clears moreData_.
bool LineItemReader::refill() {
  const std::size_t got = source_->fill(buffer_, capacity_);
  if (got == 0) {
    moreData_ = false;
    return false;
  }
  count_ = got;
  position_ = 0;
  return true;
}

// After a CR that ends a line or an item: an LF is consumed with it, anything else stays.
void LineItemReader::consumeLineFeed() {
  const int next = takeByte();
  if (next != kEnd && next != kLf) giveBack();
}

// ---------------------------------------------------------------------------------------------
// Lines

// The line's plain bytes, taken in runs into `into`: each run goes up to the next byte that needs
// handling of its own or to the end of the buffer, which is then filled afresh. A CR there ends
// the line, and so does the end of the input after a run (true); the common line lies whole in
// the buffer and takes one search and one copy. Any other such byte, or a run that would pass
// the length limit, stops the runs where it stands (false): the byte-by-byte steps of readLine
// go on from there after the runs taken. A byte lies in the buffer when this is called.
bool LineItemReader::readPlainRuns(std::string& into) {
  const char* next = buffer_ + position_;
  std::size_t run = plainRun(next, count_ - position_);
  try {
    into.clear();
    for (;;) {
      if (run > kMaxReadText - into.size()) return false;
      const bool toBufferEnd = position_ + run == count_;
      if (!toBufferEnd && next[run] == kCr) {
        into.append(next, run);
        position_ += run + 1;
        takeLineFeedAfterCr();
        return true;
      }
      // Taken before they are kept, as the byte-by-byte steps take them.
      position_ += run;
      into.append(next, run);
      if (!toBufferEnd) return false;
      if (!refill()) return true;
      next = buffer_;
      run = plainRun(next, count_);
    }
  } catch (const std::bad_alloc&) {
    raiseError(kOutOfStringSpace);
  }
}

// After the CR that ends a line: an LF right after it is taken with it. Any other byte stays,
// the end mark too, which the next take finds.
inline void LineItemReader::takeLineFeedAfterCr() {
  if (position_ == count_) {
    consumeLineFeed();
  } else if (buffer_[position_] == kLf) {
    ++position_;
  }
}

void LineItemReader::readLine(std::string& into) {
  if (!byteAhead()) raiseError(kInputPastEndOfFile);
  ++counts_.linesRead;
  if (endMarkEndsInput_) {
    if (readPlainRuns(into)) return;
  } else {
    into.clear();
  }
  int b = takeByte();
  Collector line(into);
  for (;;) {
    if (b == kEnd) break;
    if (b == kCr) {
      consumeLineFeed();
      break;
    }
    if (b == kLf) {
      collectLineFeeds(line, b);
      continue;
    }
    if (b != 0) line.add(static_cast<char>(b));
    // The bytes that follow in the buffer and need no handling of their own are added as one
    // run, exactly as the byte-by-byte steps above would add them.
    if (endMarkEndsInput_) {
      const char* next = buffer_ + position_;
      position_ += line.addRun(next, plainRun(next, count_ - position_));
    }
    b = takeByte();
  }
  line.finish();
}

// An LF in a line, just taken: it belongs to the line, and so do the LFs right after it and one
// CR after them. `next` becomes the byte after those.
void LineItemReader::collectLineFeeds(Collector& line, int& next) {
  counts_.lineFeeds.note(counts_.linesRead);
  line.add(kLf);
  for (;;) {
    next = takeByte();
    if (next == kLf) {
      line.add(kLf);
      continue;
    }
    if (next == kCr) {
      line.add(kCr);
      next = takeByte();
    }
    return;
  }
}

// ---------------------------------------------------------------------------------------------
// Items

// Scanning an item: the bytes of the next item, and what follows it consumed.
void LineItemReader::scanItem(bool textItem, Collector& collected) {
  int b;
  do {
    b = takeByte();
  } while (b == ' ');
  if (b == kEnd) raiseError(kInputPastEndOfFile);
  if (textItem && b == '"') {
    collected.add('"');
    scanQuotedText(collected);
  } else {
    giveBack();
    if (scanUnquoted(textItem, collected)) return;
  }
  consumeSeparator();
}

// The text after an opening quote, up to the closing one or the end of the input; line ends and
// commas are text like any other, 0x00 is dropped.
void LineItemReader::scanQuotedText(Collector& collected) {
  for (;;) {
    const int b = takeByte();
    if (b == kEnd || b == '"') return;
    if (b == kLf) counts_.lineFeeds.note(counts_.itemLine);
    if (b != 0) collected.add(static_cast<char>(b));
  }
}

// An item without quotes, up to a comma or a line end (then true: its separator is consumed),
// or up to the end of the input or, for a number, a space (then false).
bool LineItemReader::scanUnquoted(bool textItem, Collector& collected) {
  bool afterLineFeed = false;
  for (;;) {
    const int b = takeByte();
    if (b == kEnd) return false;
    if (b == kCr) {
      if (afterLineFeed) {  // a CR right after LFs is dropped and ends nothing
        afterLineFeed = false;
        continue;
      }
      ++counts_.itemLine;
      consumeLineFeed();
      return true;  // nothing after a CR is consumed
    }
    if (b == ',') return true;
    if (b == ' ' && !textItem) return false;  // what follows is looked at by consumeSeparator
    afterLineFeed = b == kLf;
    if (b == kLf) {
      counts_.lineFeeds.note(counts_.itemLine);
      if (!textItem) collected.add(kLf);
    } else if (b != 0) {
      collected.add(static_cast<char>(b));
    }
  }
}

// After a closing quote, a space or the end: spaces are skipped and one separator (a comma or a
// line end) consumed; anything else begins the next item.
void LineItemReader::consumeSeparator() {
  int b;
  do {
    b = takeByte();
  } while (b == ' ');
  if (b == kEnd || b == ',') return;
  if (b == kCr) {
    ++counts_.itemLine;
    consumeLineFeed();
    return;
  }
  giveBack();
}

std::string LineItemReader::readTextItem() {
  Collector collected;
  scanItem(true, collected);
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

float LineItemReader::readNumberItem() {
  Collector collected;
  scanItem(false, collected);
  return numberItemValue(collected.bytes());
}

}  // namespace duskave
