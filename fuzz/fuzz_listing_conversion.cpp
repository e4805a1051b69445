// A whole run of the program on a board whose listing is the input (or, when the input holds
// the byte 0x1E, whose DUSKAVE.CFG is what stands before it and whose listing what follows):
// the run ends with status 0, or with status 255 and one report of an error from the table,
// without a crash, a hang or a sanitizer report.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fakes/memory_files.h"
#include "fuzz_check.h"
#include "support/in_process_run.h"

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
  const std::size_t reportAt = written.find(" in module DUSKAVE  at address ");
  fuzz::check((status == 255) == (reportAt != std::string::npos),
              "a report without 255, or 255 without one");
  if (reportAt != std::string::npos) {
    const std::size_t start = written.rfind("\r\n", reportAt);
    fuzz::check(start != std::string::npos, "a report without its line end");
    const std::string message = written.substr(start + 2, reportAt - start - 2);
    fuzz::check(message != "Unprintable error", "an error number outside the table");
    fuzz::check(written.find(" in module ", reportAt + 1) == std::string::npos,
                "more than one report");
  }
  return 0;
}
