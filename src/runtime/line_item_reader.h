// Reading lines and items out of bytes: the line ends, the end mark, the separators and the
// quotes of the items, over bytes that a source hands over one buffer at a time. The reader
// knows no file and no channel number: the file channels give it the bytes of a host file or
// a device, a test or a fuzz target bytes held in memory.
//
// Every failure raises a RunTimeError: kInputPastEndOfFile at the end of the input,
// kIllegalFunctionCall for a line or an item longer than 32,766 characters, kOutOfStringSpace
// when no store is left for its text, kOverflow and kTypeMismatch for a number item, and
// whatever the source raises.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/run_notes.h"

namespace duskave {

// Where the reader's bytes come from.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Places up to `size` bytes into `buffer` and gives their number, 0 at the end of the input.
  // A failure raises a RunTimeError before anything is placed: the reader stays where it was.
  virtual std::size_t fill(char* buffer, std::size_t size) = 0;
};

class LineItemReader {
 public:
  // Whether the end mark 0x1A ends the input (the content of a file) or is a byte like any
  // other (a character device, which has no content to mark the end of).
  enum class EndMark { kEndsInput, kIsData };
  static constexpr char kEndMark = 0x1A;

  // Reads nothing: at its end from the start.
  LineItemReader() = default;
  // Reads the source's bytes through the buffer of `capacity` bytes, which the reader fills
  // afresh once every byte of it is taken.
  LineItemReader(ByteSource& source, char* buffer, std::size_t capacity, EndMark endMark)
      : source_(&source),
        buffer_(buffer),
        capacity_(capacity),
        moreData_(true),
        endMarkEndsInput_(endMark == EndMark::kEndsInput) {}

  // True when nothing more can be read.
  bool atEnd() { return !byteAhead(); }
  // The next line, without its line end, into `into`, whose store is used again: CR LF or a
  // lone CR ends a line; an LF, the LFs right after it and one CR after them belong to it;
  // 0x00 is dropped.
  void readLine(std::string& into);
  // The next text item: up to a comma or a line end, surrounding spaces dropped, or quoted.
  std::string readTextItem();
  // The next number item: up to a comma, a space or a line end, turned into its value.
  float readNumberItem();

  // What the reader has counted on its way, for what the run says at its end: the lines
  // readLine has given (the one it is reading included), the line the next item begins on (after
  // the line ends that items took), and the lines that held an LF.
  struct Counts {
    std::uint32_t linesRead = 0;
    std::uint32_t itemLine = 1;
    LineTally lineFeeds;
  };
  const Counts& counts() const { return counts_; }

 private:
  class Collector;

  static constexpr int kEnd = -1;  // what taking a byte gives at the end of the input

  // Whether a byte is there to be taken, looked at in the buffer without taking it: the buffer
  // is filled afresh once all of it is taken, and the end of the input or the end mark leaves
  // none.
  bool byteAhead() {
    if (!moreData_ || (position_ == count_ && !refill())) return false;
    if (buffer_[position_] == kEndMark && endMarkEndsInput_) {
      moreData_ = false;
      return false;
    }
    return true;
  }
  // Inline, as the readers' step for every byte; the refill from the source is not.
  int takeByte() {
    if (!byteAhead()) return kEnd;
    return static_cast<unsigned char>(buffer_[position_++]);
  }
  // The byte taken last is given back, to be taken again.
  void giveBack() { --position_; }
  bool refill();
  void consumeLineFeed();
  bool readPlainRuns(std::string& into);
  inline void takeLineFeedAfterCr();
  void collectLineFeeds(Collector& line, int& next);
  void scanItem(bool textItem, Collector& collected);
  void scanQuotedText(Collector& collected);
  bool scanUnquoted(bool textItem, Collector& collected);
  void consumeSeparator();

  ByteSource* source_ = nullptr;
  char* buffer_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t count_ = 0;     // the bytes the last fill placed in the buffer
  std::size_t position_ = 0;  // the next byte to take
  bool moreData_ = false;
  bool endMarkEndsInput_ = true;
  Counts counts_;
};

}  // namespace duskave
