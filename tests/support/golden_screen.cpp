/*
 * Turns 80 x 25 screens into a line-based text format and back, and compares two of them row by
 * row. A golden file is parsed into glyphs and colours, gets this build's version in its banner,
 * and is then held against a tmux capture or a screen made in this process. Colours are written as
 * one-character codes, and both sides of a comparison share one code map, so that equal codes mean
 * equal colours. When updating, the pane's comparison writes the file from a settled capture
 * instead of reading it.
 */
#include "support/golden_screen.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <vector>

#include "app/version.h"
#include "support/temp_directory.h"

namespace duskave::testing {

namespace {

constexpr int kWidth = 80;
constexpr int kHeight = 25;

// The colours of a cell without its glyph, ordered so that it can key a map.
using Colours = std::tuple<int, int, bool, bool>;  // foreground, background, bold, blink

Colours coloursOf(const ShownCell& cell) {
  return {cell.foreground, cell.background, cell.bold, cell.blink};
}

// The codes that stand for the colours the program and the shell show, the same in every file,
// so that a screen written anew gives a small diff. Other colours get the spare codes in the
// order they first appear.
struct FixedCode {
  char code;
  Colours colours;
};
// Each code must differ from the others: the legend is made by inverting the map from colours to
// codes, and of two colours under one code only one would keep its legend line.
const FixedCode kFixedCodes[] = {
    {'.', {-1, -1, false, false}},  // the terminal's own colours: the shell after the run
    {'-', {7, 0, false, false}},    // grey on black: the cleared screen
    {'B', {7, 4, false, false}},    // grey on blue: the banner
    {'R', {1, 4, false, true}},     // red on blue, blinking: the maker's notice
};
// These 36 codes are also the limit: codesFor throws when a comparison or a file needs more
// colours than these beside the fixed ones.
constexpr std::string_view kSpareCodes = "abcdefghijklmnopqrstuvwxyz0123456789";

std::string colourName(int colour) { return colour < 0 ? "default" : std::to_string(colour); }

// std::stoi stops at the first character that is no digit, so `used` is what refuses "7x". A "-1"
// is refused too: the terminal's own colour is written only as "default". Every failure here is a
// std::logic_error, which parseGoldenScreen turns into its message about the legend line.
int colourNumber(const std::string& word) {
  if (word == "default") return -1;
  std::size_t used = 0;
  const int number = std::stoi(word, &used);
  if (used != word.size() || number < 0 || number > 255) throw std::invalid_argument(word);
  return number;
}

std::string legendLine(char code, const Colours& colours) {
  const auto& [foreground, background, bold, blink] = colours;
  std::string line = "legend " + std::string(1, code) + " = " + colourName(foreground) + " on " +
                     colourName(background);
  if (bold) line += " bold";
  if (blink) line += " blink";
  return line;
}

// The UTF-8 characters of a text, one string each.
std::vector<std::string> glyphsOf(std::string_view text) {
  std::vector<std::string> glyphs;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // The lead byte tells the length: 0x41 gives 1, 0xC3 gives 2, 0xE2 gives 3 and 0xF0 gives 4.
    // The text is taken to be valid UTF-8; a character cut off at the end yields a shorter string,
    // and the loop still ends.
    const std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    glyphs.emplace_back(text.substr(i, length));
    i += length;
  }
  return glyphs;
}

std::string rowNumber(int row) { return (row < 10 ? "0" : "") + std::to_string(row); }

// The inside of a row line "NN |...|": the 80 characters between the bars.
std::vector<std::string> rowCells(const std::string& line, int row) {
  const std::string start = rowNumber(row) + " |";
  // The size test keeps the opening bar from passing as the closing one: "01 |" starts and ends as
  // it should but has a single bar.
  if (line.rfind(start, 0) != 0 || line.size() < start.size() + 1 || line.back() != '|') {
    throw std::runtime_error("row " + std::to_string(row) + " is not \"" + start +
                             "...|\": " + line);
  }
  std::vector<std::string> cells =
      glyphsOf(std::string_view(line).substr(start.size(), line.size() - start.size() - 1));
  // Counts characters, not bytes: a row of 80 three-byte glyphs is 240 bytes long and still fits.
  if (cells.size() != kWidth) {
    throw std::runtime_error("row " + std::to_string(row) + " holds " +
                             std::to_string(cells.size()) + " characters, not 80: " + line);
  }
  return cells;
}

std::string textRow(const ShownScreen& screen, int row) {
  return rowNumber(row) + " |" + rowText(screen, row) + "|";
}

// The colours of a row in the codes of `codes`.
std::string codeRow(const ShownScreen& screen, int row, const std::map<Colours, char>& codes) {
  std::string line = rowNumber(row) + " |";
  for (const ShownCell& cell : screen[static_cast<std::size_t>(row - 1)]) {
    // Throws std::out_of_range for a colour without a code, so `codes` must come from a codesFor
    // that has seen this screen.
    line += codes.at(coloursOf(cell));
  }
  return line + "|";
}

// `codes` extended by a code for every colour of the screen: the fixed one, else a spare one
// that is not yet used, in order of appearance.
std::map<Colours, char> codesFor(const ShownScreen& screen, std::map<Colours, char> codes = {}) {
  // Holds the fixed codes even when their colours are not on the screen, and the codes handed in,
  // so that no new colour can take one of them. If the golden screen already uses 'a' and 'b', the
  // first new colour of the pane gets 'c'.
  std::string used;
  for (const FixedCode& fixed : kFixedCodes) used += fixed.code;
  for (const auto& [colours, code] : codes) used += code;
  std::size_t spare = 0;
  for (const auto& row : screen) {
    for (const ShownCell& cell : row) {
      const Colours colours = coloursOf(cell);
      if (codes.contains(colours)) continue;
      char code = 0;
      for (const FixedCode& fixed : kFixedCodes) {
        if (fixed.colours == colours) code = fixed.code;
      }
      // A code of 0 means that no fixed code matched. `spare` only moves forward, as each
      // candidate passed over is already in `used`.
      while (code == 0) {
        if (spare == kSpareCodes.size()) throw std::runtime_error("too many colours for codes");
        const char candidate = kSpareCodes[spare++];
        if (used.find(candidate) == std::string::npos) code = candidate;
      }
      codes[colours] = code;
      used += code;
    }
  }
  return codes;
}

std::string cursorLine(const ShownCursor& cursor) {
  if (!cursor.visible) return "cursor hidden";
  return "cursor " + std::to_string(cursor.row) + " " + std::to_string(cursor.column) + " shown";
}

bool sameCursor(const ShownCursor& a, const ShownCursor& b) {
  return a.visible == b.visible && (!a.visible || (a.row == b.row && a.column == b.column));
}

// The pane's top 80 x 25 and its cursor.
GoldenScreen captureOf(const TmuxScreen& pane) {
  // The cursor first: when the screen then still changes, the next capture sees it.
  ShownCursor cursor = pane.cursor();
  ShownScreen screen = pane.capture();
  // Cuts a larger pane and fills up a smaller one with default cells, because the row loops index
  // all 25 rows without checking.
  screen.resize(kHeight);
  for (auto& row : screen) row.resize(kWidth);
  return {std::move(screen), cursor};
}

// The comment lines at the top of an existing file, or a request to write them.
std::string commentsOf(const std::string& path, const std::string& name) {
  std::istringstream in(readWholeFile(path));
  std::string comments;
  // Keeps only the unbroken run of "#" lines: a blank line ends it here, while parseGoldenScreen
  // reads on past blank lines before the cursor.
  for (std::string line; std::getline(in, line) && line.rfind('#', 0) == 0;) {
    comments += line + "\n";
  }
  if (comments.empty()) {
    comments = "# " + name + ": say what this screen shows and what was checked by eye.\n";
  }
  return comments;
}

// Puts this build's version in place of the one that the banner's title row shows, in every
// row that holds the title.
void putBuildVersion(GoldenScreen& golden) {
  constexpr std::string_view kTitle = "Extended Description Maker  v";
  for (auto& row : golden.screen) {
    // Compares one glyph with one byte at a time, so the text looked for must be ASCII. A text
    // that would run past the row's end is not held, rather than read out of range.
    auto holdsAt = [&](std::size_t at, std::string_view text) {
      if (at + text.size() > row.size()) return false;
      for (std::size_t i = 0; i < text.size(); ++i) {
        if (row[at + i].glyph != std::string(1, text[i])) return false;
      }
      return true;
    };
    for (std::size_t at = 0; at < row.size(); ++at) {
      if (!holdsAt(at, kTitle)) continue;
      const std::size_t first = at + kTitle.size();
      std::size_t end = first;
      while (end < row.size() && row[end].glyph != " ") ++end;
      const std::size_t shown = end - first;
      // A longer version needs blanks to grow into. With "1.9" shown and "1.10" built, max(3, 4) -
      // 3 = 1 blank must follow; otherwise the new text would overwrite whatever stands next to
      // it. With a version of equal or smaller length no blank is needed.
      if (first + kVersion.size() > row.size() ||
          !holdsAt(end, std::string(std::max(shown, kVersion.size()) - shown, ' '))) {
        throw std::runtime_error("no room for version " + std::string(kVersion) +
                                 " in the banner's title row");
      }
      // Runs over the longer of the two lengths, so that the tail of a longer old version is
      // blanked. Only glyphs change; the colours stay as the file gives them.
      for (std::size_t i = 0; i < std::max(shown, kVersion.size()); ++i) {
        row[first + i].glyph = i < kVersion.size() ? std::string(1, kVersion[i]) : " ";
      }
    }
  }
}

}  // namespace

std::string goldenScreenPath(const std::string& name) {
  return std::string(DUSKAVE_SOURCE_DIR) + "/tests/e2e/golden/" + name + ".screen";
}

GoldenScreen parseGoldenScreen(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  // Leaves the line in `line` as well, where the error messages pick it up. A text that ends early
  // throws with the name of the part that was due.
  auto next = [&](const char* what) {
    if (!std::getline(in, line)) throw std::runtime_error(std::string("missing ") + what);
    return line;
  };
  // The comment lines, then the cursor.
  while (next("the cursor line").empty() || line[0] == '#') {
  }

  GoldenScreen golden;
  std::istringstream cursor(line);
  std::string word, cursorRow, cursorColumn, shown;
  cursor >> word >> cursorRow;
  if (word != "cursor") throw std::runtime_error("not a cursor line: " + line);
  if (cursorRow == "hidden") {
    golden.cursor = {false, 0, 0};
  } else if (cursor >> cursorColumn >> shown && shown == "shown") {
    golden.cursor = {true, std::stoi(cursorRow), std::stoi(cursorColumn)};
  } else {
    throw std::runtime_error("not a cursor line: " + line);
  }

  std::map<char, Colours> legend;
  while (next("the text") != "text") {
    std::istringstream entry(line);
    std::string code, equals, foreground, on, background, flag;
    entry >> word >> code >> equals >> foreground >> on >> background;
    // The strings are new for each line, so a word that is not there stays empty; testing
    // `background`, the last one, catches a line cut short.
    if (word != "legend" || code.size() != 1 || equals != "=" || on != "on" || background.empty()) {
      throw std::runtime_error("not a legend line: " + line);
    }
    bool bold = false;
    bool blink = false;
    while (entry >> flag) {
      if (flag == "bold") {
        bold = true;
      } else if (flag == "blink") {
        blink = true;
      } else {
        throw std::runtime_error("not a legend line: " + line);
      }
    }
    try {
      // A later legend line for the same code replaces the earlier one.
      legend[code[0]] = {colourNumber(foreground), colourNumber(background), bold, blink};
    } catch (const std::logic_error&) {
      throw std::runtime_error("not a legend line: " + line);
    }
  }

  // The cells exist before either block is read, since the text rows fill in only the glyphs and
  // the attribute rows only the colours.
  golden.screen.assign(kHeight, std::vector<ShownCell>(kWidth));
  for (int row = 1; row <= kHeight; ++row) {
    std::vector<std::string> glyphs = rowCells(next("a text row"), row);
    for (int column = 1; column <= kWidth; ++column) {
      golden.screen[row - 1][column - 1].glyph = glyphs[column - 1];
    }
  }
  if (next("the attributes") != "attributes") {
    throw std::runtime_error("not \"attributes\": " + line);
  }
  for (int row = 1; row <= kHeight; ++row) {
    std::vector<std::string> codes = rowCells(next("an attribute row"), row);
    for (int column = 1; column <= kWidth; ++column) {
      const std::string& code = codes[column - 1];
      // Legend keys are single bytes, so a longer UTF-8 character among the attributes counts as a
      // code without a legend.
      auto found = code.size() == 1 ? legend.find(code[0]) : legend.end();
      if (found == legend.end()) {
        throw std::runtime_error("row " + std::to_string(row) + ", column " +
                                 std::to_string(column) + ": no legend for \"" + code + "\"");
      }
      ShownCell& cell = golden.screen[row - 1][column - 1];
      // The order must be that of Colours: two ints and two bools would still compile when
      // swapped.
      std::tie(cell.foreground, cell.background, cell.bold, cell.blink) = found->second;
    }
  }
  return golden;
}

GoldenScreen readGoldenScreen(const std::string& name) {
  const std::string path = goldenScreenPath(name);
  if (!std::filesystem::exists(path)) {
    throw std::runtime_error(path + " is missing; write it with DUSKAVE_UPDATE_GOLDEN=1");
  }
  // Parsing knows only the line at fault, so the path is put in front of the message here.
  try {
    GoldenScreen golden = parseGoldenScreen(readWholeFile(path));
    putBuildVersion(golden);
    return golden;
  } catch (const std::exception& error) {
    throw std::runtime_error(path + ": " + error.what());
  }
}

std::string formatGoldenScreen(const GoldenScreen& golden, const std::string& comments) {
  const std::map<Colours, char> codes = codesFor(golden.screen);
  // Inverted so that the legend comes out in the order of the codes, '-' before '.' before 'B'
  // before 'a', whatever the colours' order.
  std::map<char, Colours> legend;
  for (const auto& [colours, code] : codes) legend[code] = colours;
  std::string text = comments + cursorLine(golden.cursor) + "\n";
  for (const auto& [code, colours] : legend) text += legendLine(code, colours) + "\n";
  text += "text\n";
  for (int row = 1; row <= kHeight; ++row) text += textRow(golden.screen, row) + "\n";
  text += "attributes\n";
  for (int row = 1; row <= kHeight; ++row) text += codeRow(golden.screen, row, codes) + "\n";
  return text;
}

std::string screenDifference(const GoldenScreen& golden, const GoldenScreen& shown) {
  // The golden screen's codes, and codes of their own for the colours only the pane shows.
  const std::map<Colours, char> codes = codesFor(shown.screen, codesFor(golden.screen));
  std::string difference;
  // A row whose text and colours both differ gets two entries.
  for (int row = 1; row <= kHeight; ++row) {
    const std::string goldenText = textRow(golden.screen, row);
    const std::string shownText = textRow(shown.screen, row);
    if (goldenText != shownText) {
      difference += "row " + std::to_string(row) + " text:\n  golden " + goldenText +
                    "\n  shown  " + shownText + "\n";
    }
    const std::string goldenCodes = codeRow(golden.screen, row, codes);
    const std::string shownCodes = codeRow(shown.screen, row, codes);
    if (goldenCodes != shownCodes) {
      difference += "row " + std::to_string(row) + " attributes:\n  golden " + goldenCodes +
                    "\n  shown  " + shownCodes + "\n";
    }
  }
  if (!sameCursor(golden.cursor, shown.cursor)) {
    difference += "cursor: golden " + cursorLine(golden.cursor) + ", shown " +
                  cursorLine(shown.cursor) + "\n";
  }
  // The legend is added only to a difference already found; otherwise equal screens would not give
  // the empty string that callers test for.
  if (!difference.empty()) {
    std::map<char, Colours> legend;
    for (const auto& [colours, code] : codes) legend[code] = colours;
    for (const auto& [code, colours] : legend) difference += legendLine(code, colours) + "\n";
  }
  return difference;
}

bool updatingGoldenScreens() {
  // The variable is read once, at the first call, and a change made later in the process has no
  // effect. Only the exact value "1" counts.
  static const bool updating = [] {
    const char* value = std::getenv("DUSKAVE_UPDATE_GOLDEN");
    return value != nullptr && std::string_view(value) == "1";
  }();
  return updating;
}

// A golden screen that cannot be read becomes the returned text rather than an exception, so the
// test fails with the reason.
std::string compareWithGolden(const GoldenScreen& shown, const std::string& name) {
  try {
    const std::string difference = screenDifference(readGoldenScreen(name), shown);
    if (difference.empty()) return "";
    return "the screen differs from golden screen " + goldenScreenPath(name) + ":\n" + difference;
  } catch (const std::exception& error) {
    return error.what();
  }
}

std::string compareWithGolden(const TmuxScreen& pane, const std::string& name,
                              std::chrono::milliseconds timeout) {
  using namespace std::chrono_literals;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  if (updatingGoldenScreens()) {
    // Settled: the same screen and cursor twice, a while apart.
    GoldenScreen shown = captureOf(pane);
    for (;;) {
      std::this_thread::sleep_for(300ms);
      GoldenScreen again = captureOf(pane);
      // Each capture is compared with the one just before it, and the newer is kept either way.
      // The deadline is looked at only after a mismatch, so a pane that settles late is still
      // accepted and at least one pair is compared even with a timeout of 0.
      const bool settled = screenDifference(shown, again).empty();
      shown = std::move(again);
      if (settled) break;
      if (std::chrono::steady_clock::now() > deadline) {
        return "the pane did not settle for golden screen " + name;
      }
    }
    const std::string path = goldenScreenPath(name);
    // The old comments are read as an argument, before writeWholeFile starts to replace the file
    // they come from.
    writeWholeFile(path, formatGoldenScreen(shown, commentsOf(path, name)));
    std::cout << "wrote golden screen " << path << "\n";
    return "";
  }
  GoldenScreen golden;
  // Read once, ahead of the polling, so that a missing or malformed file fails at once instead of
  // after the whole timeout.
  try {
    golden = readGoldenScreen(name);
  } catch (const std::exception& error) {
    return error.what();
  }
  for (;;) {
    std::string difference = screenDifference(golden, captureOf(pane));
    if (difference.empty()) return "";
    // Tested after the comparison, so that a last capture that agrees passes even beyond the
    // deadline, and one that does not is the difference returned.
    if (std::chrono::steady_clock::now() > deadline) {
      return "the pane differs from golden screen " + goldenScreenPath(name) + " (write it anew " +
             "from a run with DUSKAVE_UPDATE_GOLDEN=1, then check it by eye):\n" + difference;
    }
    std::this_thread::sleep_for(50ms);
  }
}

}  // namespace duskave::testing
