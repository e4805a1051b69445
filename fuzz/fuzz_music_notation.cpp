// The music notation on arbitrary texts: every command is read to the end of the text without
// a crash or a hang, each queues at most two entries, and the only failure is 5 "Illegal
// function call". The settings carried from one text to the next stay in their ranges.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/music_notation.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace duskave;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  static MusicSettings settings;  // carried over, as from one play to the next in a run
  std::size_t pos = 0;
  MusicCommand command;
  try {
    std::size_t commands = 0;
    while (readCommand(text, pos, settings, command)) {
      fuzz::check(command.entryCount <= 2, "more than two entries for one command");
      fuzz::check(pos <= text.size(), "a position past the end of the text");
      fuzz::check(++commands <= text.size(), "more commands than characters");
      for (std::size_t i = 0; i < command.entryCount; ++i) {
        const QueueEntryKind kind = command.entries[i].kind;
        fuzz::check(kind == QueueEntryKind::kNote || kind == QueueEntryKind::kSilenceAfterNote,
                    "an entry of an unknown kind");
      }
    }
  } catch (const RunTimeError& error) {
    fuzz::checkKnownError(error);
    fuzz::check(error.code() == kIllegalFunctionCall, "a notation error other than 5");
  }
  fuzz::check(settings.tempo >= 32 && settings.tempo <= 255, "tempo out of range");
  fuzz::check(settings.octave >= 0 && settings.octave <= 6, "octave out of range");
  fuzz::check(settings.noteLength >= 1 && settings.noteLength <= 64, "note length out of range");
  return 0;
}
