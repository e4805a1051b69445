// A whole run of the program on a board whose listing is the input (or, when the input holds
// the byte 0x1E, whose DUSKAVE.CFG is what stands before it and whose listing what follows):
// the run ends with status 0, or with status 255 and one report of an error from the table,
// without a crash, a hang or a sanitizer report.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "app/run_sequence.h"
#include "fakes/fake_keyboard.h"
#include "fakes/fake_output_stream.h"
#include "fakes/fake_signal_watch.h"
#include "fakes/fake_tick_source.h"
#include "fakes/fake_tone_generator.h"
#include "fuzz_check.h"
#include "host/posix_files.h"
#include "support/board_drives.h"
#include "support/temp_directory.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace duskave;
  TempDirectory board;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\x1E');
  if (split == std::string::npos) {
    board.writeFile("DUSKAVE.CFG", "Fuzz Board\r\nC:\\DESC\\\r\nFILES.LST\r\n14\r\n");
    board.writeFile("FILES.LST", input);
  } else {
    board.writeFile("DUSKAVE.CFG", input.substr(0, split));
    board.writeFile("FILES.LST", input.substr(split + 1));
  }
  board.writeFile("DESC/KEEP", "");

  PosixFiles files;
  testing::RecordingStream output;
  testing::SilentToneGenerator tone;
  testing::FakeTickSource ticks(std::chrono::microseconds(0));
  testing::NoKeys keys;
  testing::FakeSignalWatch watch;
  testing::BoardDrives drives(files, board.string());
  RunParts parts{RunFlags{true, true},
                 ScreenSettings{true, 80, 25, false},
                 files,
                 drives.drives,
                 drives.locator,
                 nullptr,
                 output,
                 tone,
                 ticks,
                 keys,
                 watch,
                 nullptr};
  const int status = runDuskave(parts).status;
  fuzz::check(status == 0 || status == 255, "an exit status other than 0 and 255");
  const std::size_t reportAt = output.written.find(" in module DUSKAVE  at address ");
  fuzz::check((status == 255) == (reportAt != std::string::npos),
              "a report without 255, or 255 without one");
  if (reportAt != std::string::npos) {
    const std::size_t start = output.written.rfind("\r\n", reportAt);
    fuzz::check(start != std::string::npos, "a report without its line end");
    const std::string message = output.written.substr(start + 2, reportAt - start - 2);
    fuzz::check(message != "Unprintable error", "an error number outside the table");
    fuzz::check(output.written.find(" in module ", reportAt + 1) == std::string::npos,
                "more than one report");
  }
  return 0;
}
