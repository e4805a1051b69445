/*
 * Turns tune text into queue entries, one command per call. readCommand dispatches on the command
 * letter, and the number and dot readers move the caller's shared position forward as they consume
 * text. A setting command changes only the settings, which later notes and rests then read. A note
 * goes through pitchFrequency and noteUnits into noteEntries, which splits it into sound and
 * silence, while a rest needs only its duration. Malformed text leaves by an exception, with the
 * position already moved.
 */
#include "console/music_notation.h"

#include "base/ascii.h"
#include "base/run_time_error.h"

namespace duskave {

namespace {

// The twelve pitches of octave 6 in Hz, C to B: equal temperament with A at 7040 Hz.
constexpr std::array<std::uint16_t, 12> kOctaveSixPitches{4186, 4435, 4699, 4978, 5274, 5588,
                                                          5920, 6272, 6645, 7040, 7459, 7902};

// The semitone of each note letter A to G within its octave.
constexpr std::array<int, 7> kLetterSemitones{10, 12, 1, 3, 5, 6, 8};

constexpr int kMaxDigits = 5;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

void skipBlanks(std::string_view text, std::size_t& pos) {
  while (pos < text.size() && isBlank(text[pos])) ++pos;
}

// Reads a decimal number, with blanks allowed anywhere in it, and an optional ";" after it.
// A sign is accepted where signed says so. Returns false when no digit follows; otherwise
// value is the low 8 bits of the number. More than 4 digits raise kIllegalFunctionCall unless
// there are exactly 5 and they end the text.
bool readNumber(std::string_view text, std::size_t& pos, bool signed_, int& value) {
  skipBlanks(text, pos);
  bool negative = false;
  if (signed_ && pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  // Counts digits rather than testing the value, so leading zeros count and a typed 0 stays
  // distinct from no number at all.
  int digits = 0;
  int number = 0;
  while (true) {
    skipBlanks(text, pos);
    if (pos >= text.size() || !isDigit(text[pos])) break;
    if (++digits > kMaxDigits) raiseError(kIllegalFunctionCall);
    number = number * 10 + (text[pos] - '0');
    ++pos;
  }
  if (digits == 0) return false;
  // Blanks after the last digit are already skipped here, so trailing blanks still count as the
  // end of the text. "12345" alone passes and yields 57 (12345 & 255), but "12345;" raises.
  if (digits == kMaxDigits && pos < text.size()) raiseError(kIllegalFunctionCall);
  if (pos < text.size() && text[pos] == ';') ++pos;
  // The result is never negative: -1 becomes 255. Callers therefore test only an upper limit where
  // 0 is acceptable.
  value = (negative ? -number : number) & 0xFF;
  return true;
}

int requireNumber(std::string_view text, std::size_t& pos) {
  int value = 0;
  if (!readNumber(text, pos, true, value)) raiseError(kIllegalFunctionCall);
  return value;
}

// Blanks may stand between dots. On return the position is at the first character that is neither
// blank nor dot, ready for the next command.
int readDots(std::string_view text, std::size_t& pos) {
  int dots = 0;
  while (true) {
    skipBlanks(text, pos);
    if (pos >= text.size() || text[pos] != '.') return dots;
    ++dots;
    ++pos;
  }
}

void setNote(MusicCommand& command, const MusicSettings& settings, int octave, int semitone,
             int length, int dots) {
  command = noteEntries(pitchFrequency(octave, semitone), noteUnits(settings.tempo, length, dots),
                        settings.articulation);
}

// Articulation plays no part in a rest: it is a single entry of full length.
void setRest(MusicCommand& command, const MusicSettings& settings, int length, int dots) {
  command.entryCount = 1;
  command.entries[0] = restEntry(noteUnits(settings.tempo, length, dots));
}

// Reads in fixed order: accidental, length, dots. A sign straight after the letter is thus always
// an accidental, and the length is read unsigned.
void readNote(char letter, std::string_view text, std::size_t& pos, const MusicSettings& settings,
              MusicCommand& command) {
  int semitone = kLetterSemitones[letter - 'A'];
  skipBlanks(text, pos);
  if (pos < text.size() && (text[pos] == '#' || text[pos] == '+')) {
    // B sharp would be semitone 13, beyond the pitch table. E sharp is refused too, though its
    // semitone exists; C flat and F flat are treated likewise below.
    if (letter == 'B' || letter == 'E') raiseError(kIllegalFunctionCall);
    ++semitone;
    ++pos;
  } else if (pos < text.size() && text[pos] == '-') {
    if (letter == 'C' || letter == 'F') raiseError(kIllegalFunctionCall);
    --semitone;
    ++pos;
  }
  int length = 0;
  if (readNumber(text, pos, false, length) && length > 64) raiseError(kIllegalFunctionCall);
  // No length, or a length of 0, falls back to the current setting, which also keeps noteUnits
  // from dividing by zero.
  if (length == 0) length = settings.noteLength;
  setNote(command, settings, settings.octave, semitone, length, readDots(text, pos));
}

}  // namespace

std::uint16_t pitchFrequency(int octave, int semitone) {
  const unsigned pitch = kOctaveSixPitches[static_cast<std::size_t>(semitone - 1)];
  const int shift = 6 - octave;
  if (shift == 0) return static_cast<std::uint16_t>(pitch);
  // Adds back the last bit shifted out, which rounds half up. For C in octave 4, 4186 >> 2 is 1046
  // and the dropped bit is 1, giving 1047. Octave 6 returns earlier because its shift of -1 would
  // be undefined.
  return static_cast<std::uint16_t>((pitch >> shift) + ((pitch >> (shift - 1)) & 1U));
}

// Tempo and length must both be nonzero. At tempo 120, length 4 gives 96000 / 480 = 200 units; one
// dot makes it 300, two dots 350, each adding half of the previous increment.
std::uint16_t noteUnits(int tempo, int length, int dots) {
  const std::uint32_t base = 96000U / static_cast<std::uint32_t>(tempo * length);
  std::uint32_t units = base;
  std::uint32_t increment = base;
  for (int i = 0; i < dots; ++i) {
    increment /= 2;
    units += increment;
    if (units > 65535U) raiseError(kIllegalFunctionCall);
  }
  return static_cast<std::uint16_t>(units);
}

std::uint16_t unitsToTicks(std::uint32_t units) {
  // Computed in 32 bits because one and a half times a 16-bit value can exceed 65535; 200 units
  // give 300 ticks.
  const std::uint32_t ticks = units + units / 2;
  return static_cast<std::uint16_t>(ticks > 65535U ? 65535U : ticks);
}

MusicCommand noteEntries(std::uint16_t frequency, std::uint16_t units, Articulation articulation) {
  // Below 37 Hz the divisor would not fit the timer's 16 bits (0 would divide by zero).
  if (frequency <= 36) raiseError(kIllegalFunctionCall);
  const std::uint32_t t = units;
  std::uint32_t sound = t;
  std::uint32_t silence = 0;
  if (articulation == Articulation::kNormal) {
    // Both parts round down separately. 200 units split into 175 and 25, or 150 and 50 for
    // staccato; 5 units give 4 and 0, so no silence entry follows.
    sound = 7 * t / 8;
    silence = t / 8;
  } else if (articulation == Articulation::kStaccato) {
    sound = 3 * t / 4;
    silence = t / 4;
  }
  // A one-unit note would otherwise round to no sound; one unit still makes one tick.
  if (sound == 0) sound = 1;
  MusicCommand command;
  command.entries[0] = {QueueEntryKind::kNote, unitsToTicks(sound),
                        static_cast<std::uint16_t>(kTimerClock / frequency)};
  command.entryCount = 1;
  if (silence > 0) {
    command.entries[1] = {QueueEntryKind::kSilenceAfterNote, unitsToTicks(silence), kSilentDivisor};
    command.entryCount = 2;
  }
  return command;
}

QueueEntry restEntry(std::uint16_t units) {
  return {QueueEntryKind::kNote, unitsToTicks(units), kSilentDivisor};
}

bool readCommand(std::string_view text, std::size_t& pos, MusicSettings& settings,
                 MusicCommand& command) {
  skipBlanks(text, pos);
  if (pos >= text.size()) return false;
  // Clears what the previous command left, so settings and P0 queue nothing. Only entries below
  // entryCount are meaningful.
  command.entryCount = 0;
  const char c = toUpperAscii(text[pos++]);
  switch (c) {
    case 'A':
    case 'B':
    case 'C':
    case 'D':
    case 'E':
    case 'F':
    case 'G':
      readNote(c, text, pos, settings, command);
      break;
    case 'L': {
      const int n = requireNumber(text, pos);
      // Checked before it is stored, so a refused number leaves the setting as it was; O and T do
      // the same.
      if (n < 1 || n > 64) raiseError(kIllegalFunctionCall);
      settings.noteLength = n;
      break;
    }
    case 'O': {
      const int n = requireNumber(text, pos);
      if (n > 6) raiseError(kIllegalFunctionCall);
      settings.octave = n;
      break;
    }
    case 'T': {
      const int n = requireNumber(text, pos);
      // No upper test is needed, since readNumber yields at most 255.
      if (n < 32) raiseError(kIllegalFunctionCall);
      settings.tempo = n;
      break;
    }
    case 'P': {
      const int n = requireNumber(text, pos);
      if (n > 64) raiseError(kIllegalFunctionCall);
      const int dots = readDots(text, pos);
      if (n > 0) setRest(command, settings, n, dots);
      break;
    }
    case 'N': {
      const int n = requireNumber(text, pos);
      if (n > 84) raiseError(kIllegalFunctionCall);
      const int dots = readDots(text, pos);
      if (n == 0) {
        setRest(command, settings, settings.noteLength, dots);
      } else {
        // N counts semitones from C of octave 0 and neither uses nor changes the current octave.
        // N46 gives octave 45 / 12 = 3 and semitone 45 % 12 + 1 = 10, an A at 880 Hz; N84 is the
        // highest B.
        setNote(command, settings, (n - 1) / 12, (n - 1) % 12 + 1, settings.noteLength, dots);
      }
      break;
    }
    case '<':
      // At either end of the range the octave stays put instead of raising an error.
      if (settings.octave > 0) --settings.octave;
      break;
    case '>':
      if (settings.octave < 6) ++settings.octave;
      break;
    case 'M': {
      skipBlanks(text, pos);
      if (pos >= text.size()) raiseError(kIllegalFunctionCall);
      switch (toUpperAscii(text[pos++])) {
        case 'N':
          settings.articulation = Articulation::kNormal;
          break;
        case 'L':
          settings.articulation = Articulation::kLegato;
          break;
        case 'S':
          settings.articulation = Articulation::kStaccato;
          break;
        case 'F':
          settings.playMode = PlayMode::kForeground;
          break;
        case 'B':
          settings.playMode = PlayMode::kBackground;
          break;
        default:
          raiseError(kIllegalFunctionCall);
      }
      break;
    }
    default:
      raiseError(kIllegalFunctionCall);
  }
  return true;
}

}  // namespace duskave
