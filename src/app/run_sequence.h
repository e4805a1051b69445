// The program's run: banner, opening tune, configuration, conversion, closing tunes, end.
#pragma once

namespace duskave {

// Runs the program once; the process ends inside it.
int runProgram();

}  // namespace duskave
