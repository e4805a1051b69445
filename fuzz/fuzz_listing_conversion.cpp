// A whole run of the program on a board whose listing is the input (or, when the input holds
// the byte 0x1E, whose DUSKAVE.CFG is what stands before it and whose listing what follows):
// the run ends with status 0, or with status 255 and one report of an error from the table,
// without a crash, a hang or a sanitizer report.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fakes/memory_files.h"
#include "fuzz_check.h"
#include "support/in_process_run.h"
#include "support/program_run.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace duskave;
  // The board in memory: no input costs a file on the disk.
  testing::MemoryFiles files;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\x1E');
  if (split == std::string::npos) {
    files.addFile("/board/DUSKAVE.CFG", "Fuzz Board\r\nC:\\DESC\\\r\nFILES.LST\r\n14\r\n");
    files.addFile("/board/FILES.LST", input);
  } else {
    files.addFile("/board/DUSKAVE.CFG", input.substr(0, split));
    files.addFile("/board/FILES.LST", input.substr(split + 1));
  }
  files.addFile("/board/DESC/KEEP");

  const testing::InProcessResult run = testing::runInProcess(files, "/board");
  const int status = run.status;
  const std::string& written = run.output;
  fuzz::check(status == 0 || status == 255, "an exit status other than 0 and 255");
  // The report is the output's last line. The listing's own text, shown on the progress line,
  // may hold the report's words anywhere, so the output is never searched for them.
  const std::string message = testing::reportMessage(written);
  fuzz::check((status == 255) == !message.empty(), "a report without 255, or 255 without one");
  if (!message.empty()) {
    bool known = false;
    for (int code = 1; code <= 255 && !known; ++code) {
      const std::string_view text = messageText(static_cast<ErrorCode>(code));
      known = text == message && text != "Unprintable error";
    }
    fuzz::check(known, "a report whose message is not in the error table");
    // The report opens with its own line end, the last but one of the output; what comes
    // before it must not end in another.
    const std::string before = written.substr(0, written.rfind("\r\n", written.size() - 3));
    fuzz::check(testing::reportMessage(before).empty(), "more than one report");
  }
  return 0;
}
