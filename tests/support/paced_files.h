// Files in memory of which one is handed out a piece at a time, as a listing that another
// program writes an entry at a time into a pipe: a run in this process then stops at each
// piece's end, where a run that reads a pipe waits for the next one, and the test looks at what
// the run has made so far.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "fakes/memory_files.h"

namespace duskave::testing {

class PacedFiles : public MemoryFiles {
 public:
  // The file at the whole path holds the pieces one after the other. A read of it gives at most
  // the rest of the piece it has reached; before each read, `beforeRead(n)` runs, with n the
  // number of pieces read whole so far (the pieces' count: the next read finds the end).
  void addPacedFile(const std::string& path, const std::vector<std::string>& pieces,
                    std::function<void(std::size_t)> beforeRead);

  HostError openRead(int directory, HostName name, int& handle) override;
  HostError read(int handle, char* buffer, std::size_t size, std::size_t& got) override;

 private:
  std::string path_;
  std::vector<std::size_t> pieceEnds_;  // where each piece ends in the file
  std::function<void(std::size_t)> beforeRead_;
  int handle_ = -1;  // the last handle opened on the file
  std::size_t position_ = 0;
};

}  // namespace duskave::testing
