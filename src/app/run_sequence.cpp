#include "app/run_sequence.h"

namespace duskave {

int runProgram() { return 0; }

}  // namespace duskave
