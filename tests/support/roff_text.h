// The manual page's source read as text: what a piece of it says, without its markup, for the
// tests that hold the page's statements against the program.
#pragma once

#include <algorithm>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace duskave::testing {

// The arguments of a macro line, as roff splits them (double quotes group).
inline std::vector<std::string> macroArguments(const std::string& rest) {
  std::vector<std::string> arguments;
  std::string current;
  bool quoted = false, any = false;
  for (char c : rest) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (c == ' ' && !quoted) {
      if (any) arguments.push_back(current);
      current.clear();
      any = false;
    } else {
      current += c;
      any = true;
    }
  }
  if (any) arguments.push_back(current);
  return arguments;
}

// Roff's text with the escapes that the manual page uses turned into their characters.
inline std::string withoutEscapes(const std::string& roff) {
  static const std::vector<std::pair<std::string, std::string>> kEscapes = {
      {"\\-", "-"}, {"\\e", "\\"}, {"\\(aq", "'"}, {"\\(dq", "\""}, {"\\&", ""}};
  std::string text;
  for (std::size_t at = 0; at < roff.size();) {
    const auto escape = std::find_if(kEscapes.begin(), kEscapes.end(), [&](const auto& e) {
      return roff.compare(at, e.first.size(), e.first) == 0;
    });
    if (escape == kEscapes.end()) {
      text += roff[at++];
    } else {
      text += escape->second;
      at += escape->first.size();
    }
  }
  return text;
}

// The text of a piece of the manual page's source, as the reader sees it, a line of the
// source a line of text: font macros give their arguments (the alternating ones without
// spaces between them), other macros nothing, and the escapes the page uses their characters.
inline std::string roffText(const std::string& source) {
  std::istringstream lines(source);
  std::string text;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(".")) {
      const std::size_t space = line.find(' ');
      const std::string macro = line.substr(1, space == std::string::npos ? 0 : space - 1);
      if (space == std::string::npos) continue;
      const std::vector<std::string> arguments = macroArguments(line.substr(space + 1));
      std::string joined;
      for (const std::string& argument : arguments) {
        if (macro == "B" || macro == "I") {
          joined += (joined.empty() ? "" : " ") + argument;
        } else if (macro.size() == 2 && std::string("BIR").find(macro[0]) != std::string::npos) {
          joined += argument;
        }
      }
      line = joined;
    }
    text += line + "\n";
  }
  return withoutEscapes(text);
}

}  // namespace duskave::testing
