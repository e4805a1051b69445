// A board's file listing for the conversion benchmark: numbered entries, each followed by a
// number of continuation lines, and the description files that the conversion has to make of
// it, built here independently of the program.
#pragma once

#include <cstdio>
#include <string>

namespace duskave::bench {

inline constexpr int kDescriptionColumn = 25;
inline constexpr const char* kCompliments = "The Bench Board";

// The file names are F0000001.ZIP and on, so every description file has a name of its own.
inline std::string entryName(int entry) {
  char name[16];
  std::snprintf(name, sizeof name, "F%07d", entry);
  return name;
}

// Name, size and date in the first 24 columns, the description from column 25.
inline std::string entryLine(int entry) {
  char line[160];
  std::snprintf(line, sizeof line, "%s.ZIP  %8d  Archive %07d of the bench board, packed with care",
                entryName(entry).c_str(), 1000 + entry * 7 % 900000, entry);
  return line;
}

// The last continuation line of an entry is longer than a description line may be, so the
// conversion has to cut it.
inline std::string continuationLine(int entry, int part, int parts) {
  std::string line(kDescriptionColumn - 1, ' ');
  char text[160];
  std::snprintf(text, sizeof text, "| note %d of %d on archive %07d: what it holds and who sent it",
                part, parts, entry);
  line += text;
  if (part == parts) line += " - and a tail that runs on past the eightieth character";
  return line;
}

// The host name of an entry's description file.
inline std::string descriptionFileName(int entry) { return entryName(entry) + ".EXD"; }

// Writes the listing, CR LF after every line; false when it cannot be written.
inline bool writeListing(const std::string& path, int entries, int continuations) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  std::string chunk;
  for (int entry = 1; entry <= entries; ++entry) {
    chunk += entryLine(entry);
    chunk += "\r\n";
    for (int part = 1; part <= continuations; ++part) {
      chunk += continuationLine(entry, part, continuations);
      chunk += "\r\n";
    }
    if (chunk.size() >= 1 << 20 || entry == entries) {
      if (std::fwrite(chunk.data(), 1, chunk.size(), out) != chunk.size()) {
        std::fclose(out);
        return false;
      }
      chunk.clear();
    }
  }
  return std::fclose(out) == 0;
}

// The content of an entry's description file, appended to `out`.
inline void appendDescriptionFile(int entry, int continuations, std::string& out) {
  auto addLine = [&out](const std::string& text) {
    out += text;
    out += "\r\n";
  };
  auto addDescription = [&](const std::string& line) {
    std::string text(10, ' ');
    if (line.size() >= kDescriptionColumn) text += line.substr(kDescriptionColumn - 1, 80);
    addLine(text);
  };
  const std::string line = entryLine(entry);
  addLine(std::string("      Extended File Description Compliments of ") + kCompliments);
  addLine(" ");
  addLine(line.substr(0, line.find('.') + 1 + 4));
  addLine(" ");
  addDescription(line);
  for (int part = 1; part <= continuations; ++part) {
    addDescription(continuationLine(entry, part, continuations));
  }
}

}  // namespace duskave::bench
