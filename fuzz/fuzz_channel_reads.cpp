// The channel reads on a real file of arbitrary bytes: the first byte of the input picks the
// reads (two bits each: line, text item, number item, end test), the rest is the file. The
// file is read to its end without a crash or a hang; a line or text never holds the end mark or
// a 0x00 byte and is at most 32,766 characters long; every failure is an error of the table;
// once at the end, every read fails with 62 and the end test is true. When the reads are lines
// and end tests only, the lines are those that the line rules give: CR LF or a lone CR ends a
// line, an LF and the LFs and one CR right after it belong to the line, 0x00 is dropped, and
// the end mark ends the content.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "host/posix_files.h"
#include "runtime/file_channels.h"
#include "support/board_drives.h"
#include "support/run_time_errors.h"
#include "support/temp_directory.h"

namespace {

bool cleanText(const std::string& text) {
  return text.size() <= 32766 && text.find('\x1A') == std::string::npos &&
         text.find('\0') == std::string::npos;
}

// The lines of a disk file by the line rules, read to the end.
std::vector<std::string> linesByTheRules(std::string_view file) {
  const std::string_view content = file.substr(0, file.find('\x1A'));
  std::vector<std::string> lines;
  std::size_t i = 0;
  while (i < content.size()) {
    std::string line;
    while (i < content.size()) {
      const char b = content[i++];
      if (b == '\r') {
        if (i < content.size() && content[i] == '\n') ++i;
        break;
      }
      if (b == '\n') {
        line += b;
        while (i < content.size() && content[i] == '\n') line += content[i++];
        if (i < content.size() && content[i] == '\r') line += content[i++];
        continue;
      }
      if (b != '\0') line += b;
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace duskave;
  if (size == 0) return 0;
  static TempDirectory board;
  const unsigned script = data[0];
  board.writeFile("IN.TXT", std::string(reinterpret_cast<const char*>(data) + 1, size - 1));

  PosixFiles files;
  testing::BoardDrives drives(files, board.string());
  FileChannels channels(files, drives.drives, drives.locator);
  channels.openInput(1, "IN.TXT");
  bool ended = false;
  // Every read takes at least one byte or fails with 62, so the file's length bounds the
  // reads; the end test takes none.
  bool reads = false;
  bool linesOnly = true;
  for (int i = 0; i < 4; ++i) {
    const unsigned op = (script >> (i * 2)) & 3;
    reads = reads || op != 3;
    linesOnly = linesOnly && (op == 0 || op == 3);
  }
  const std::vector<std::string> expected =
      linesOnly
          ? linesByTheRules(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1))
          : std::vector<std::string>{};
  std::size_t lineNumber = 0;
  for (std::size_t step = 0; step < 4 * (size + 1) && !ended; ++step) {
    const unsigned op = (script >> ((step % 4) * 2)) & 3;
    try {
      switch (op) {
        case 0: {
          const std::string line = channels.readLine(1);
          fuzz::check(cleanText(line), "a line with an end mark or 0x00");
          if (linesOnly) {
            fuzz::check(lineNumber < expected.size(), "a line beyond those of the rules");
            fuzz::check(line == expected[lineNumber++], "a line other than the rules give");
          }
          break;
        }
        case 1:
          fuzz::check(cleanText(channels.readTextItem(1)), "a text item with an end mark or 0x00");
          break;
        case 2:
          channels.readNumberItem(1);
          break;
        default: {
          const bool atEnd = channels.atEnd(1);
          if (linesOnly) {
            fuzz::check(atEnd == (lineNumber == expected.size()), "the end test against the rules");
          }
          if (atEnd) ended = true;
          break;
        }
      }
    } catch (const RunTimeError& error) {
      fuzz::checkKnownError(error);
      if (error.code() == kInputPastEndOfFile) {
        fuzz::check(channels.atEnd(1), "62 while the end test says more is there");
        if (linesOnly) fuzz::check(lineNumber == expected.size(), "62 before the last line");
        ended = true;
        continue;
      }
      // 5 for an over-long line or item, 6 or 13 for a number item: the channel goes on.
      fuzz::check(error.code() == kIllegalFunctionCall || error.code() == kOverflow ||
                      error.code() == kTypeMismatch,
                  "a read error other than 5, 6, 13 and 62");
    }
  }
  fuzz::check(ended || !reads, "the reads did not come to the end of the file");
  if (ended) {
    // At the end the channel stays there: the end test holds and a read fails with 62.
    fuzz::check(channels.atEnd(1), "not at the end after the end was met");
    const ErrorCode code = testing::errorOf([&] { channels.readLine(1); });
    fuzz::check(code == kInputPastEndOfFile, "a read after the end that did not fail with 62");
  }
  channels.closeAll();
  return 0;
}
