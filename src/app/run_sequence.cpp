#include "app/run_sequence.h"

#include "app/banner.h"
#include "console/text_screen.h"
#include "host/output_stream.h"
#include "host/terminal.h"

namespace duskave {

int runProgram() {
  installCrashRestore();
  TerminalEnvironment environment = readTerminalEnvironment();
  FdOutputStream standardOutput(1);
  std::unique_ptr<Terminal> terminal = Terminal::openDisplay(environment.standardOutputIsTerminal);
  TerminalSize size = terminal ? terminal->size() : screenSizeFor(0, 0);
  TextScreen screen(
      {!environment.standardOutputIsTerminal, size.width, size.height, environment.utf8},
      terminal.get(), standardOutput);

  drawBanner(screen);
  // The banner shows while the opening tune plays and the configuration is read.
  screen.render();

  standardOutput.flush();
  screen.restoreScreen();
  return 0;
}

}  // namespace duskave
