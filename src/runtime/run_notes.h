// What a run notes on its way for the lines it writes on standard error once it has ended: where
// its first error arose (the path an open was given, the file a write-out was for, the line
// being read), and the silent traps of its input (a listing with LF line ends, a byte-order
// mark, entries that name one description file, continuation lines that lose their start).
//
// Each part of the run notes what it alone knows, where it already looks at it: the resolution
// why a path is refused, the channels which path an open failed on, the reader which lines held
// an LF, the conversion the line it is at and the traps of its lines. Noting allocates nothing
// and asks the host nothing; the end of the run turns the notes into the lines.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "runtime/path_resolution.h"

namespace duskave {

// The lines of an input that show one trap: how many, and the first of them. A line noted again
// counts once.
struct LineTally {
  std::uint32_t lines = 0;
  std::uint32_t first = 0;
  std::uint32_t last = 0;

  void note(std::uint32_t line) {
    if (lines != 0 && line == last) return;
    if (lines == 0) first = line;
    ++lines;
    last = line;
  }
};

// A text kept in a store of its own, cut after its first N bytes.
template <std::size_t N>
class NotedText {
 public:
  void set(std::string_view text) {
    size_ = std::min(text.size(), N);
    // An empty view may have no store at all.
    if (size_ > 0) std::memcpy(bytes_.data(), text.data(), size_);
    cut_ = text.size() > N;
  }
  std::string_view view() const { return {bytes_.data(), size_}; }
  bool empty() const { return size_ == 0; }
  // More than N bytes were given.
  bool cut() const { return cut_; }

 private:
  std::array<char, N> bytes_;
  std::size_t size_ = 0;
  bool cut_ = false;
};

// Room for a full path, and for a path as the program passes it (a longer one is cut).
inline constexpr std::size_t kNotedFullPath = PathResolver::kMaxFullPath;
inline constexpr std::size_t kNotedPath = 256;

struct RunNotes {
  // The host's file time at the start of the run: an existing description file changed after it
  // was written by this run.
  std::int64_t start = 0;

  // The configuration: the line each item began on (1 to 4 at indexes 0 to 3), and what of it
  // the lines name.
  std::array<std::uint32_t, 4> itemLines{};
  NotedText<kNotedPath> descriptionPrefix;
  NotedText<kNotedPath> listingPath;
  float descriptionColumn = 0;
  NotedText<kNotedFullPath> configFullPath;
  // The listing: its full path once open, the line being converted (0 before the first).
  NotedText<kNotedFullPath> listingFullPath;
  std::uint32_t line = 0;

  // The open that failed: the path it was given, its full path when the resolution gave one,
  // and why the resolution refused it otherwise.
  bool openForOutput = false;
  NotedText<kNotedPath> openPath;
  NotedText<kNotedFullPath> openFullPath;
  PathRefusal refusal;
  // The full path of the output channel whose write-out or close failed; the channel is gone.
  NotedText<kNotedFullPath> failedChannelPath;
  // At the run's first error: the full path of the description file then open, and what the
  // reader of the input then open had counted.
  NotedText<kNotedFullPath> openDescriptionPath;
  LineTally inputLineFeeds;

  // The traps. LF characters in a listing line; a byte-order mark at the start of the listing
  // and of DUSKAVE.CFG; an entry line without "."; an entry whose description file an earlier
  // entry made; a continuation line with text before the description column.
  LineTally listingLineFeeds;
  LineTally listingMark;
  LineTally configMark;
  LineTally noDot;
  NotedText<kNotedFullPath> noDotFullPath;  // the file the first of them made
  LineTally sameFile;
  LineTally shortIndent;
};

// The bytes of a UTF-8 byte-order mark.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace duskave
