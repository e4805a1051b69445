/*
 * Reads music texts into queue entries and compares their kinds, ticks and timer divisors with
 * worked values. A text passes through readCommand one command at a time; each command may change
 * the settings and yields zero or more entries. The settings outlive a text, so octave, tempo and
 * note length carry over to whatever is read next with the same object. Durations go from tempo
 * and length to units, are split into sound and silence, and only then become ticks, with
 * fractions dropped at each stage.
 */
#include "console/music_notation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/program_tunes.h"
#include "support/run_time_errors.h"

namespace duskave {
namespace {

constexpr QueueEntryKind kNote = QueueEntryKind::kNote;
constexpr QueueEntryKind kSilence = QueueEntryKind::kSilenceAfterNote;

// Every entry a text queues, read with the given settings.
std::vector<QueueEntry> entriesOf(std::string_view text, MusicSettings& settings) {
  // A command may yield no entries, as a settings change or P0 does, so the loop runs until
  // readCommand reports the end and not until a command comes back empty. Only the first
  // entryCount elements belong to the current command.
  std::vector<QueueEntry> entries;
  std::size_t pos = 0;
  MusicCommand command;
  while (readCommand(text, pos, settings, command)) {
    for (std::size_t i = 0; i < command.entryCount; ++i) entries.push_back(command.entries[i]);
  }
  return entries;
}

// Starts from fresh default settings, which the expected values below rely on: octave 4, tempo
// 120, quarter notes and normal articulation.
std::vector<QueueEntry> entriesOf(std::string_view text) {
  MusicSettings settings;
  return entriesOf(text, settings);
}

std::uint64_t totalTicks(const std::vector<QueueEntry>& entries) {
  std::uint64_t ticks = 0;
  for (const QueueEntry& entry : entries) ticks += entry.ticks;
  return ticks;
}

ErrorCode errorOf(std::string_view text) {
  return testing::errorOf([&] { entriesOf(text); });
}

// The division drops the fraction, so expected divisors must be built from the rounded whole
// frequency and not from the exact pitch.
std::uint16_t divisorOf(int frequency) {
  return static_cast<std::uint16_t>(kTimerClock / frequency);
}

TEST(MusicNotation, TheProgramsTunesGiveTheirEntriesTicksAndOctaves) {
  // One settings object runs through all three tunes in this order, so each tune starts with the
  // octave, tempo and length that the previous one left.
  MusicSettings settings;
  const auto opening = entriesOf(openingTune, settings);
  EXPECT_EQ(settings.octave, 3);
  const auto closingA = entriesOf(closingTuneA, settings);
  EXPECT_EQ(settings.octave, 2);
  const auto closingB = entriesOf(closingTuneB, settings);
  EXPECT_EQ(settings.octave, 2);

  EXPECT_EQ(opening.size(), 30U);
  EXPECT_EQ(closingA.size(), 30U);
  EXPECT_EQ(closingB.size(), 36U);
  EXPECT_EQ(totalTicks(opening), 1995U);
  EXPECT_EQ(totalTicks(closingA), 1995U);
  EXPECT_EQ(totalTicks(closingB), 2062U);

  // B/3 C/4 D/4 C#/4 D/4 C#/4 D/4 C#/4 D/4 E/4 B/3 C/4 D/4 A/3 B/3, and one octave lower.
  const std::vector<int> openingPitches{988,  1047, 1175, 1109, 1175, 1109, 1175, 1109,
                                        1175, 1319, 988,  1047, 1175, 880,  988};
  const std::vector<int> closingAPitches{494, 523, 587, 554, 587, 554, 587, 554,
                                         587, 659, 494, 523, 587, 440, 494};
  const std::vector<int> closingBPitches{392, 440, 494, 466, 494, 466, 494, 466, 494,
                                         440, 392, 392, 370, 370, 440, 392, 330, 294};
  auto check = [](const std::vector<QueueEntry>& entries, const std::vector<int>& pitches) {
    // Normal articulation gives two entries a note, the sound at an even index and its silence
    // right after it. The size check comes first because the loop indexes entries by the number of
    // pitches.
    ASSERT_EQ(entries.size(), 2 * pitches.size());
    for (std::size_t i = 0; i < pitches.size(); ++i) {
      EXPECT_EQ(entries[2 * i].kind, kNote);
      EXPECT_EQ(entries[2 * i].divisor, divisorOf(pitches[i])) << "note " << i + 1;
      EXPECT_EQ(entries[2 * i + 1].kind, kSilence);
      EXPECT_EQ(entries[2 * i + 1].divisor, kSilentDivisor);
    }
  };
  check(opening, openingPitches);
  check(closingA, closingAPitches);
  check(closingB, closingBPitches);
  // The last note of the opening tune: a quarter, 262 + 37 ticks.
  EXPECT_EQ(opening[28].ticks, 262);
  EXPECT_EQ(opening[29].ticks, 37);
}

TEST(MusicNotation, NoteLengthsAndDotsAtTempo120GiveTheirTicks) {
  struct Row {
    const char* text;
    std::uint16_t soundTicks;
    std::uint16_t silenceTicks;
  };
  // Normal articulation sounds 7/8 of the units and rests 1/8, each rounded down before it is
  // multiplied by 1.5. For L16 C, 50 units split into 43 and 6, which give 64 and 9 ticks; the
  // total of 73 is therefore less than the 75 of the undivided note.
  for (const Row& row : {Row{"L16 C", 64, 9}, Row{"L16 C.", 97, 13}, Row{"L4 C", 262, 37},
                         Row{"C16", 64, 9}, Row{"C4.", 393, 55}, Row{"C4..", 459, 64}}) {
    const auto entries = entriesOf(row.text);
    ASSERT_EQ(entries.size(), 2U) << row.text;
    EXPECT_EQ(entries[0].ticks, row.soundTicks) << row.text;
    EXPECT_EQ(entries[1].ticks, row.silenceTicks) << row.text;
  }
  EXPECT_EQ(noteUnits(120, 4, 0), 200);
  EXPECT_EQ(noteUnits(120, 16, 0), 50);
  EXPECT_EQ(noteUnits(120, 16, 1), 75);
  // Each dot adds half of the previous addition: 200 + 100 + 50.
  EXPECT_EQ(noteUnits(120, 4, 2), 350);
  EXPECT_EQ(noteUnits(255, 64, 0), 5);
  EXPECT_EQ(unitsToTicks(43), 64);
  // 1.5 times 65535 would not fit 16 bits, so the result stays at the largest value instead of
  // wrapping.
  EXPECT_EQ(unitsToTicks(65535), 65535);
}

TEST(MusicNotation, ArticulationsRestsAndTempoSplitTheDuration) {
  // A quarter at tempo 120 is 200 units.
  EXPECT_EQ(entriesOf("MS C"), (std::vector<QueueEntry>{{kNote, 225, divisorOf(1047)},
                                                        {kSilence, 75, kSilentDivisor}}));
  // Legato leaves no gap, so there is no silence entry at all. Staccato above splits the 200 units
  // 3/4 to 1/4, into 150 and 50.
  EXPECT_EQ(entriesOf("ML C"), (std::vector<QueueEntry>{{kNote, 300, divisorOf(1047)}}));
  // A rest is queued as a note with the silent divisor, not as the silence after a note, and the
  // articulation does not split it: MS P4. below stays one entry of 300 units, or 450 ticks.
  EXPECT_EQ(entriesOf("P4"), (std::vector<QueueEntry>{{kNote, 300, kSilentDivisor}}));
  EXPECT_EQ(entriesOf("MS P4."), (std::vector<QueueEntry>{{kNote, 450, kSilentDivisor}}));
  EXPECT_EQ(entriesOf("L8 N0"), (std::vector<QueueEntry>{{kNote, 150, kSilentDivisor}}));
  EXPECT_TRUE(entriesOf("P0 P0.").empty());
  // Tempo 240: a quarter is 100 units, 87 + 12.
  EXPECT_EQ(entriesOf("T240 C"), (std::vector<QueueEntry>{{kNote, 130, divisorOf(1047)},
                                                          {kSilence, 18, kSilentDivisor}}));
  // The shortest note: tempo 255, length 64 is 5 units; its silence of 0 is not queued.
  EXPECT_EQ(entriesOf("T255 L64 C"), (std::vector<QueueEntry>{{kNote, 6, divisorOf(1047)}}));
}

TEST(MusicNotation, PitchesAreThoseOfOctaveSixHalvedOncePerOctaveBelow) {
  EXPECT_EQ(pitchFrequency(6, 10), 7040);
  EXPECT_EQ(pitchFrequency(6, 12), 7902);
  EXPECT_EQ(pitchFrequency(4, 10), 1760);
  EXPECT_EQ(pitchFrequency(2, 10), 440);
  EXPECT_EQ(pitchFrequency(3, 12), 988);  // 7902 / 8 = 987.75, rounded half up
  EXPECT_EQ(pitchFrequency(0, 1), 65);    // the lowest note of the notation
  // N counts from C of octave 0; the octave setting stays.
  MusicSettings settings;
  // N34 is 33 semitones above the first C: two whole octaves and 9 more, so note 10 of octave 2,
  // at 440 Hz. N84 is the last note of octave 6.
  EXPECT_EQ(entriesOf("N1 N34 N84", settings),
            (std::vector<QueueEntry>{{kNote, 262, divisorOf(65)},
                                     {kSilence, 37, kSilentDivisor},
                                     {kNote, 262, divisorOf(440)},
                                     {kSilence, 37, kSilentDivisor},
                                     {kNote, 262, divisorOf(7902)},
                                     {kSilence, 37, kSilentDivisor}}));
  EXPECT_EQ(settings.octave, 4);
}

TEST(MusicNotation, SpellingsThatMeanTheSameNotesGiveTheSameEntries) {
  const std::vector<std::pair<std::string, std::string>> same{
      {"L16<B.>C", "L16 < B. > C"},
      {"L16<B.>C", "l16<b.>c"},
      {"C#", "C+"},
      {"D-", "C#"},
      {"A-", "G#"},
      {"G-", "F#"},
      {"C 1 6 .", "C16."},
      {"\tC\t#\t8", "C#8"},
      {"L264 C", "L8 C"},   // numbers are taken modulo 256
      {"O-250 C", "O6 C"},  // -250 is 6 in the low 8 bits
      {"L8; C", "L8 C"},    // a ";" after a number goes with it
      {"O0 < C", "O0 C"},   // "<" at octave 0 changes nothing
      {"O6 > C", "O6 C"},   // ">" at octave 6 changes nothing
      {"L0008 C", "L8 C"},  // four digits
      {"C0", "C"},          // length 0 is the current length
      {"MN C MS MN", "C"},
  };
  // Both sides are read with fresh settings, so a pair cannot match because of something an
  // earlier pair left behind.
  for (const auto& [text, equal] : same) {
    EXPECT_EQ(entriesOf(text), entriesOf(equal)) << text << " / " << equal;
  }
}

TEST(MusicNotation, TextsThatBreakTheNotationRaiseIllegalFunctionCall) {
  // The number 12345 would be a valid length of 57 modulo 256, so L12345 followed by more text
  // fails for its digit count, not its value. A length setting of 0 is refused, although 0 after a
  // note means the current length.
  for (const char* text :
       {"B#",       "E#",      "C-",      "F-",   "L0", "L65", "O7",  "T31", "H",    "C65", "L",
        "L;",       "O",       "T",       "P",    "N",  "P65", "N85", "M",   "MX",   "C#+", "L+",
        "L12345 C", "L12345;", "T123456", "L16.", "C;", "X",   "=",   "L=4", "C\xC4"}) {
    EXPECT_EQ(errorOf(text), kIllegalFunctionCall) << text;
  }
  // Five digits are allowed where they end the text: 00200 is 200, 12319 is 31 (too slow).
  MusicSettings settings;
  entriesOf("T 00 2 00", settings);
  EXPECT_EQ(settings.tempo, 200);
  EXPECT_EQ(errorOf("T12319"), kIllegalFunctionCall);
  // 12352 is 48 * 256 + 64, and 64 is the shortest length allowed.
  EXPECT_EQ(errorOf("L12352"), kNoError);  // 12352 is 64
}

TEST(MusicNotation, AFailedTextKeepsTheSettingsItChanged) {
  MusicSettings settings;
  // The H at the end raises the error after the four commands before it have taken effect; nothing
  // is rolled back.
  EXPECT_THROW(entriesOf("O2 T200 MB L8 H", settings), RunTimeError);
  EXPECT_EQ(settings.octave, 2);
  EXPECT_EQ(settings.tempo, 200);
  EXPECT_EQ(settings.noteLength, 8);
  EXPECT_EQ(settings.playMode, PlayMode::kBackground);
}

}  // namespace
}  // namespace duskave
