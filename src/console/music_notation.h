// The music notation of the tunes: commands that set tempo, octave, note length, articulation
// and play mode, and notes and rests that become note-queue entries. Pure integer arithmetic on
// the values of the original sound hardware: a 1193180 Hz timer (kTimerClock), ticks of 2048
// timer counts (kTimerCountsPerTick).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ports/tone_generator.h"

namespace duskave {

enum class Articulation : std::uint8_t { kNormal, kLegato, kStaccato };
enum class PlayMode : std::uint8_t { kForeground, kBackground };

// The settings of the notation; one set for the whole run, carried from one text to the next.
struct MusicSettings {
  int tempo = 120;     // quarter notes per minute, 32 to 255
  int octave = 4;      // 0 to 6
  int noteLength = 4;  // 1 to 64
  Articulation articulation = Articulation::kNormal;
  PlayMode playMode = PlayMode::kForeground;
};

// What a record of the note queue stands for, as the byte it is kept as.
enum class QueueEntryKind : std::uint8_t {
  kSilenceAfterNote = 0,  // the silence that ends a note short of its full length
  kNote = 1,              // a note or a rest: counted as a note waiting
};

// One record of the note queue.
struct QueueEntry {
  QueueEntryKind kind = QueueEntryKind::kSilenceAfterNote;
  std::uint16_t ticks = 0;
  std::uint16_t divisor = 0;
  friend bool operator==(const QueueEntry&, const QueueEntry&) = default;
};

// What one command of a text asks to be queued: nothing (a setting), one entry (a rest or a
// legato note) or two (a note's sounding part and its silence).
struct MusicCommand {
  std::size_t entryCount = 0;
  std::array<QueueEntry, 2> entries{};
};

// Reads the command that starts at pos (blanks before it skipped), applies any setting it
// changes, fills command with the entries it queues, and moves pos past it. Returns false,
// with pos at the end, when only blanks are left. Raises kIllegalFunctionCall for a text that
// breaks the notation; settings changed by earlier commands stay changed.
bool readCommand(std::string_view text, std::size_t& pos, MusicSettings& settings,
                 MusicCommand& command);

// The frequency in Hz of semitone 1 (C) to 12 (B) in octave 0 to 6, from the octave-6 table,
// halved once per octave below 6 and rounded half up.
std::uint16_t pitchFrequency(int octave, int semitone);

// The duration in units of a note of the given length at the given tempo with its dots.
// Raises kIllegalFunctionCall above 65535.
std::uint16_t noteUnits(int tempo, int length, int dots);

// Units to ticks: a unit is one and a half ticks, rounded down, at most 65535.
std::uint16_t unitsToTicks(std::uint32_t units);

// The entries of a note of frequency f Hz lasting the given units, split by articulation.
// Raises kIllegalFunctionCall for a frequency of 1 to 36 Hz.
MusicCommand noteEntries(std::uint16_t frequency, std::uint16_t units, Articulation articulation);

// The entry of a rest lasting the given units.
QueueEntry restEntry(std::uint16_t units);

}  // namespace duskave
