/*
 * Fills the queue until push refuses and then pops, which pins down its capacity in bytes and
 * shows that entries come out unchanged and in order when the storage wraps.
 */
#include "console/note_queue.h"

#include <gtest/gtest.h>

namespace duskave {
namespace {

TEST(NoteQueue, TakesAtMost38EntriesAndIsFullAbove187Bytes) {
  NoteQueue queue;
  int taken = 0;
  while (queue.push({QueueEntryKind::kNote, static_cast<std::uint16_t>(taken), 100})) ++taken;
  // With 37 entries, 185 bytes, one more is still taken; at 190 the next is refused.
  EXPECT_EQ(taken, 38);  // 190 bytes
  QueueEntry entry;
  ASSERT_TRUE(queue.pop(entry));
  EXPECT_EQ(entry.ticks, 0);
  EXPECT_FALSE(queue.full());  // 185 bytes
  EXPECT_TRUE(queue.push({QueueEntryKind::kSilenceAfterNote, 999, 18}));
  EXPECT_TRUE(queue.full());
}

TEST(NoteQueue, KeepsEntriesWholeAndInOrderAcrossTheWrap) {
  // 5-byte entries do not divide 192 bytes: after some rounds every entry straddles the wrap
  // at some point.
  NoteQueue queue;
  std::uint16_t next = 0;
  std::uint16_t expected = 0;
  for (int round = 0; round < 200; ++round) {
    // The first round pushes 38 entries and each later one the 7 just popped, so 31 remain for
    // reset to discard.
    while (queue.push(
        {static_cast<QueueEntryKind>(next & 1), next, static_cast<std::uint16_t>(65535 - next)})) {
      ++next;
    }
    for (int i = 0; i < 7; ++i) {
      QueueEntry entry;
      ASSERT_TRUE(queue.pop(entry));
      EXPECT_EQ(entry, (QueueEntry{static_cast<QueueEntryKind>(expected & 1), expected,
                                   static_cast<std::uint16_t>(65535 - expected)}));
      ++expected;
    }
  }
  queue.reset();
  QueueEntry entry;
  EXPECT_TRUE(queue.empty());
  EXPECT_FALSE(queue.pop(entry));
}

}  // namespace
}  // namespace duskave
