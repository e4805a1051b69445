// The note queue: a fixed ring of 192 bytes holding 5-byte entries (kind, ticks, divisor),
// written and read in order. Not synchronised itself: the tune player guards it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "console/music_notation.h"

namespace duskave {

class NoteQueue {
 public:
  static constexpr std::size_t kRingBytes = 192;
  static constexpr std::size_t kEntryBytes = 5;
  // Above this many bytes the queue takes no further entry.
  static constexpr std::size_t kFullAbove = 187;

  // Writes the entry at the write end; false, and nothing written, when the queue is full.
  bool push(const QueueEntry& entry);
  // Takes the oldest entry out; false when the queue is empty.
  bool pop(QueueEntry& entry);
  bool empty() const { return usedBytes_ == 0; }
  bool full() const { return usedBytes_ > kFullAbove; }
  void reset();

 private:
  void putByte(std::uint8_t byte);
  std::uint8_t takeByte();

  std::array<std::uint8_t, kRingBytes> ring_{};
  std::size_t writeAt_ = 0;
  std::size_t readAt_ = 0;
  std::size_t usedBytes_ = 0;
};

}  // namespace duskave
