#include "app/listing_conversion.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "app/call_site.h"
#include "base/termination.h"
#include "console/text_screen.h"
#include "runtime/built_ins.h"
#include "runtime/file_channels.h"
#include "runtime/run_notes.h"

namespace duskave {

namespace {

constexpr int kListing = 1;
constexpr int kDescription = 2;
constexpr int kProgressRow = 15;
constexpr int kProgressColumn = 30;
constexpr std::string_view kHeaderStart = "      Extended File Description Compliments of ";
constexpr std::string_view kIndent = "          ";
constexpr int kDescriptionLength = 80;  // at most, from the description column on

// The call sites of one description line: the entry line's own and a continuation line's
// are separate calls of the program.
struct DescriptionSites {
  CallSite check, round, mid, join, write;
};
constexpr DescriptionSites kEntrySites{CallSite::kConvEntryDescCheck, CallSite::kConvEntryDescRound,
                                       CallSite::kConvEntryDescMid, CallSite::kConvEntryDescJoin,
                                       CallSite::kConvEntryDescWrite};
constexpr DescriptionSites kContinuationSites{
    CallSite::kConvContDescCheck, CallSite::kConvContDescRound, CallSite::kConvContDescMid,
    CallSite::kConvContDescJoin, CallSite::kConvContDescWrite};

// The description column, rounded once: it is the same for every line of the run, and its
// rounding either fails at every line or gives the same start at every line. Until a rounding
// has succeeded, each line rounds it anew, so a bad column fails at the first description line
// under that line's own call site.
class DescriptionStart {
 public:
  explicit DescriptionStart(float column) : column_(column) {}
  int get() {
    if (!known_) {
      start_ = roundToInt16(column_);
      blanks_ = start_ > 2 ? static_cast<std::size_t>(start_ - 2) : 0;
      known_ = true;
    }
    return start_;
  }
  // Once a description line was made: how many characters lie between a line's first one and
  // the description column.
  std::size_t between() const { return blanks_; }

 private:
  float column_;
  int start_ = 0;
  std::size_t blanks_ = 0;
  bool known_ = false;
};

// Ten spaces and at most 80 characters of the line from the description column on. Channel 2
// is checked before the text is built, so a missing description file wins over a bad column.
void writeDescriptionLine(const std::string& line, DescriptionStart& column, FileChannels& channels,
                          const DescriptionSites& sites) {
  setCallSite(sites.check);
  channels.checkOutput(kDescription);
  setCallSite(sites.round);
  int start = column.get();
  setCallSite(sites.mid);
  std::string_view description = midView(line, start, kDescriptionLength);
  setCallSite(sites.join);
  // At most 90 characters, far below the longest text: joined in place, in a buffer of that
  // size, it needs no store for texts and cannot fail.
  std::array<char, kIndent.size() + kDescriptionLength> text;
  std::memcpy(text.data(), kIndent.data(), kIndent.size());
  std::memcpy(text.data() + kIndent.size(), description.data(), description.size());
  setCallSite(sites.write);
  channels.writeLine(kDescription,
                     std::string_view(text.data(), kIndent.size() + description.size()));
}

void showProgress(std::string_view path, TextScreen& screen) {
  setCallSite(CallSite::kConvProgressLocate1);
  // The four pairs hold the screen once, each step still under its own call site.
  TextScreen::Batch progress = screen.batch();
  progress.locate(kProgressRow, 1);
  setCallSite(CallSite::kConvProgressBlankLeft);
  progress.printSpaces(32);
  setCallSite(CallSite::kConvProgressLocate2);
  progress.locate(kProgressRow, kProgressColumn);
  setCallSite(CallSite::kConvProgressBlankWide);
  progress.printSpaces(47);
  setCallSite(CallSite::kConvProgressLocate3);
  progress.locate(kProgressRow, kProgressColumn);
  setCallSite(CallSite::kConvProgressBlankNarrow);
  progress.printSpaces(31);
  setCallSite(CallSite::kConvProgressLocate4);
  progress.locate(kProgressRow, kProgressColumn);
  setCallSite(CallSite::kConvProgressPrintPath);
  progress.printLine(path);
}

// Whether the bytes are spaces and tabs alone. Up to 32 bytes of spaces, the common case, take
// a few comparisons of eight bytes, the last eight ending where the bytes end.
bool onlyBlanks(const char* bytes, std::size_t size) {
  constexpr std::uint64_t kSpaces = 0x2020202020202020;
  auto differs = [bytes](std::size_t at) {
    std::uint64_t word;
    std::memcpy(&word, bytes + at, 8);
    return word ^ kSpaces;
  };
  if (size >= 8 && size <= 32) {
    std::uint64_t differ = differs(0) | differs(size - 8);
    if (size > 16) differ |= differs(8);
    if (size > 24) differ |= differs(16);
    if (differ == 0) return true;
  }
  for (std::size_t i = 0; i < size; ++i) {
    if (bytes[i] != ' ' && bytes[i] != '\t') return false;
  }
  return true;
}

// Whether a continuation line has text before the description column, which that line loses:
// something other than spaces and tabs among the `between` characters after its first (a
// space).
bool hasTextBeforeColumn(const std::string& line, std::size_t between) {
  const std::size_t size = std::min(line.size() - 1, between);
  return size > 0 && !onlyBlanks(line.data() + 1, size);
}

// A byte-order mark before the first line (which is an entry line, since the mark is no
// space), and an entry line without "." (which names the file of the prefix and "Exd" alone):
// out of line, as both are rare.
[[gnu::noinline]] void noteFirstLine(const std::string& line, RunNotes& notes) {
  if (line.starts_with(kByteOrderMark)) notes.listingMark.note(1);
}
[[gnu::noinline]] void noteNoDot(const FileChannels& channels, RunNotes& notes) {
  if (notes.noDot.lines == 0) notes.noDotFullPath.set(channels.fullPath(kDescription));
  notes.noDot.note(notes.line);
}

void writeHeaderLine(std::string_view text, CallSite check, CallSite write,
                     FileChannels& channels) {
  setCallSite(check);
  channels.checkOutput(kDescription);
  setCallSite(write);
  channels.writeLine(kDescription, text);
}

// The texts that every line builds anew, kept from one line to the next so that their store
// is used again, and the description column's start.
struct LineTexts {
  std::string line;
  std::string path;
  // The first header line is the same for every file: joined once, at the first file.
  std::optional<std::string> header;
  DescriptionStart descriptionStart;
};

// An entry line: close the previous description file, open the one this line names, show
// its path and write the header and the line's own description line. Kept inline in the loop,
// where the compiler no longer puts it by itself (bench/README.md).
[[gnu::always_inline]] inline void startDescriptionFile(const RunConfig& config,
                                                        FileChannels& channels, TextScreen& screen,
                                                        LineTexts& texts, RunNotes& notes) {
  const std::string& line = texts.line;
  if (notes.line == 1) noteFirstLine(line, notes);
  setCallSite(CallSite::kConvFindDot);
  int dot = findFirst(line, ".");
  setCallSite(CallSite::kConvDotToNumber);
  float dotPosition = toNumber(static_cast<std::int16_t>(dot));
  setCallSite(CallSite::kConvNameRound);
  int nameLength = roundToInt16(dotPosition + 4);
  setCallSite(CallSite::kConvNameMid);
  // Views into the line, which stays as it is until the next line is read.
  std::string_view nameField = midView(line, 1, nameLength);
  setCallSite(CallSite::kConvPathRound);
  int pathNameLength = roundToInt16(dotPosition);
  setCallSite(CallSite::kConvPathMid);
  std::string_view name = midView(line, 1, pathNameLength);
  setCallSite(CallSite::kConvPathJoinPrefix);
  std::string& path = texts.path;
  joinTextInto(path, config.descriptionPrefix, name);
  setCallSite(CallSite::kConvPathJoinExtension);
  appendText(path, "Exd");

  setCallSite(CallSite::kConvCloseDescription);
  channels.close(kDescription);
  setCallSite(CallSite::kConvOpenDescription);
  channels.openOutput(kDescription, path);
  if (dot == 0) noteNoDot(channels, notes);
  showProgress(path, screen);

  setCallSite(CallSite::kConvHeader1Check);
  channels.checkOutput(kDescription);
  setCallSite(CallSite::kConvHeader1Join);
  if (!texts.header) texts.header = joinText(kHeaderStart, config.complimentsName);
  setCallSite(CallSite::kConvHeader1Write);
  channels.writeLine(kDescription, *texts.header);
  writeHeaderLine(" ", CallSite::kConvHeader2Check, CallSite::kConvHeader2Write, channels);
  writeHeaderLine(nameField, CallSite::kConvHeader3Check, CallSite::kConvHeader3Write, channels);
  writeHeaderLine(" ", CallSite::kConvHeader4Check, CallSite::kConvHeader4Write, channels);
  writeDescriptionLine(line, texts.descriptionStart, channels, kEntrySites);
}

}  // namespace

void convertListing(const RunConfig& config, FileChannels& channels, TextScreen& screen,
                    RunNotes& notes) {
  // The window must hold the progress line before anything is opened: one too narrow for its
  // locate fails here, with the report that locate would give, and never once a description
  // file has been opened (and so emptied).
  setCallSite(CallSite::kConvProgressLocate2);
  screen.checkPosition(kProgressRow, kProgressColumn);
  setCallSite(CallSite::kConvOpenListing);
  channels.openInput(kListing, config.listingPath);
  notes.listingFullPath.set(channels.fullPath(kListing));
  LineTexts texts{{}, {}, {}, DescriptionStart(config.descriptionColumn)};
  // The loop reads before it tests for the end, so an empty listing fails at its first read.
  do {
    // A run ended from outside stops here, between two lines, with every file complete.
    pollTermination();
    ++notes.line;
    setCallSite(CallSite::kConvReadLine);
    channels.readLine(kListing, texts.line);
    setCallSite(CallSite::kConvFirstChar);
    // A line whose first character is a space continues the last entry.
    if (!texts.line.empty() && texts.line.front() == ' ') {
      writeDescriptionLine(texts.line, texts.descriptionStart, channels, kContinuationSites);
      if (hasTextBeforeColumn(texts.line, texts.descriptionStart.between())) {
        notes.shortIndent.note(notes.line);
      }
    } else {
      startDescriptionFile(config, channels, screen, texts, notes);
    }
    setCallSite(CallSite::kConvAtEnd);
  } while (!channels.atEnd(kListing));
  // The lines that held an LF, as the reader found them.
  notes.listingLineFeeds = channels.readCounts(kListing)->lineFeeds;
  setCallSite(CallSite::kConvCloseListing);
  channels.close(kListing);
}

}  // namespace duskave
