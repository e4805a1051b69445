// Bytes held in memory as the source of a LineItemReader: handed over as a file hands them, as
// many as the reader asks for, or in pieces of at most a given size, as a pipe or a terminal
// may hand them. It counts the reader's fills.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "runtime/line_item_reader.h"

namespace duskave::testing {

class HeldBytes : public ByteSource {
 public:
  // `bytes` must outlive the source. A piece of 0 is no limit.
  explicit HeldBytes(std::string_view bytes, std::size_t piece = 0) : rest_(bytes), piece_(piece) {}

  std::size_t fill(char* buffer, std::size_t size) override {
    ++fills;
    if (piece_ > 0) size = std::min(size, piece_);
    size = std::min(size, rest_.size());
    std::copy_n(rest_.data(), size, buffer);
    rest_.remove_prefix(size);
    return size;
  }

  // The bytes not handed over yet.
  std::string_view rest() const { return rest_; }

  int fills = 0;

 private:
  std::string_view rest_;
  std::size_t piece_;
};

}  // namespace duskave::testing
