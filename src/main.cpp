// DUSKAVE: turns a file listing into one extended-description file per listed file.
#include "app/run_sequence.h"

int main() { return duskave::runProgram(); }
