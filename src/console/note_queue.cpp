/*
 * Stores entries byte by byte, low byte first, because 192 is no multiple of 5 and an entry can
 * run across the end of the ring. push and pop must keep the same byte order.
 */
#include "console/note_queue.h"

namespace duskave {

void NoteQueue::putByte(std::uint8_t byte) {
  ring_[writeAt_] = byte;
  writeAt_ = writeAt_ + 1 == kRingBytes ? 0 : writeAt_ + 1;
}

std::uint8_t NoteQueue::takeByte() {
  const std::uint8_t byte = ring_[readAt_];
  readAt_ = readAt_ + 1 == kRingBytes ? 0 : readAt_ + 1;
  return byte;
}

bool NoteQueue::push(const QueueEntry& entry) {
  // Leaves room for a whole entry: at 185 bytes one more fits, and at 190, with 38 entries, the
  // queue is full.
  if (full()) return false;
  putByte(static_cast<std::uint8_t>(entry.kind));
  putByte(static_cast<std::uint8_t>(entry.ticks & 0xFF));
  putByte(static_cast<std::uint8_t>(entry.ticks >> 8));
  putByte(static_cast<std::uint8_t>(entry.divisor & 0xFF));
  putByte(static_cast<std::uint8_t>(entry.divisor >> 8));
  usedBytes_ += kEntryBytes;
  return true;
}

bool NoteQueue::pop(QueueEntry& entry) {
  if (empty()) return false;
  entry.kind = static_cast<QueueEntryKind>(takeByte());
  entry.ticks = takeByte();
  // Taken in its own statement so that the low byte is surely read first.
  entry.ticks = static_cast<std::uint16_t>(entry.ticks | (takeByte() << 8));
  entry.divisor = takeByte();
  entry.divisor = static_cast<std::uint16_t>(entry.divisor | (takeByte() << 8));
  usedBytes_ -= kEntryBytes;
  return true;
}

void NoteQueue::reset() {
  writeAt_ = 0;
  readAt_ = 0;
  usedBytes_ = 0;
}

}  // namespace duskave
