// The reads of an input channel on arbitrary bytes, as a file gives them: the first byte of the
// input picks the reads (two bits each: line, text item, number item, end test), the rest is
// the file's content. The reads come to its end without a crash or a hang; a line or text
// never holds the end mark or a 0x00 byte and is at most 32,766 characters long; every failure
// is an error of the table; once at the end, every read fails with kInputPastEndOfFile and the end
// test is true. When the reads are lines and end tests only, the lines are those that the line
// rules give: CR LF or a lone CR ends a line, an LF and the LFs and one CR right after it belong to
// the line, 0x00 is dropped, and the end mark ends the content. The same reads with the bytes
// handed over one at a time, as a pipe may hand them, give the same results.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "runtime/line_item_reader.h"
#include "support/held_bytes.h"
#include "support/run_time_errors.h"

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

// The reads that the script picks, made on the file's bytes handed over in pieces of at most
// `piece` bytes (0: as many as the reader asks for) and checked as they come; what each gave,
// for the comparison of two ways of handing the bytes over.
std::vector<std::string> readAll(unsigned script, std::string_view file, std::size_t piece) {
  using namespace duskave;
  testing::HeldBytes source(file, piece);
  char buffer[512];
  LineItemReader reader(source, buffer, sizeof buffer, LineItemReader::EndMark::kEndsInput);
  std::vector<std::string> results;
  bool ended = false;
  // Every read takes at least one byte or fails with kInputPastEndOfFile, so the file's length
  // bounds the reads; the end test takes none.
  bool reads = false;
  bool linesOnly = true;
  for (int i = 0; i < 4; ++i) {
    const unsigned op = (script >> (i * 2)) & 3;
    reads = reads || op != 3;
    linesOnly = linesOnly && (op == 0 || op == 3);
  }
  const std::vector<std::string> expected =
      linesOnly ? linesByTheRules(file) : std::vector<std::string>{};
  std::size_t lineNumber = 0;
  for (std::size_t step = 0; step < 4 * (file.size() + 2) && !ended; ++step) {
    const unsigned op = (script >> ((step % 4) * 2)) & 3;
    try {
      switch (op) {
        case 0: {
          std::string line;
          reader.readLine(line);
          fuzz::check(cleanText(line), "a line with an end mark or 0x00");
          if (linesOnly) {
            fuzz::check(lineNumber < expected.size(), "a line beyond those of the rules");
            fuzz::check(line == expected[lineNumber++], "a line other than the rules give");
          }
          results.push_back("line " + line);
          break;
        }
        case 1: {
          const std::string text = reader.readTextItem();
          fuzz::check(cleanText(text), "a text item with an end mark or 0x00");
          results.push_back("text " + text);
          break;
        }
        case 2: {
          const float value = reader.readNumberItem();
          std::uint32_t bits;
          std::memcpy(&bits, &value, sizeof bits);
          results.push_back("number " + std::to_string(bits));
          break;
        }
        default: {
          const bool atEnd = reader.atEnd();
          if (linesOnly) {
            fuzz::check(atEnd == (lineNumber == expected.size()), "the end test against the rules");
          }
          if (atEnd) ended = true;
          results.push_back(atEnd ? "at end" : "not at end");
          break;
        }
      }
    } catch (const RunTimeError& error) {
      fuzz::checkKnownError(error);
      results.push_back("error " + std::to_string(static_cast<int>(error.code())));
      if (error.code() == kInputPastEndOfFile) {
        fuzz::check(reader.atEnd(), "62 while the end test says more is there");
        if (linesOnly) fuzz::check(lineNumber == expected.size(), "62 before the last line");
        ended = true;
        continue;
      }
      // 5 for an over-long line or item, 6 or 13 for a number item: the reading goes on.
      fuzz::check(error.code() == kIllegalFunctionCall || error.code() == kOverflow ||
                      error.code() == kTypeMismatch,
                  "a read error other than 5, 6, 13 and 62");
    }
  }
  fuzz::check(ended || !reads, "the reads did not come to the end of the file");
  if (ended) {
    // At the end the reader stays there: the end test holds and a read fails with
    // kInputPastEndOfFile.
    fuzz::check(reader.atEnd(), "not at the end after the end was met");
    std::string line;
    const ErrorCode code = testing::errorOf([&] { reader.readLine(line); });
    fuzz::check(code == kInputPastEndOfFile, "a read after the end that did not fail with 62");
  }
  return results;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned script = data[0];
  const std::string_view file(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::vector<std::string> whole = readAll(script, file, 0);
  duskave::fuzz::check(readAll(script, file, 1) == whole,
                       "other results with the bytes handed over one at a time");
  return 0;
}
