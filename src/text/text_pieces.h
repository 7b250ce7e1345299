// Small text helpers that the request side, the MIB side and the window share. Standard library
// only, and nothing of SNMP.
#pragma once

#include <string_view>
#include <vector>

namespace pellinor {

// Splits at one separator character; the pieces view `text`. An empty text is one empty piece.
inline std::vector<std::string_view> splitAt(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (;;) {
    const std::size_t at = text.find(separator);
    pieces.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return pieces;
    text.remove_prefix(at + 1);
  }
}

// The text without the characters of `blanks` around it.
inline std::string_view trimmedOf(std::string_view text, std::string_view blanks) {
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The text without the space characters around it (only ' ', as the user's boxes hold them).
inline std::string_view trimSpaces(std::string_view text) { return trimmedOf(text, " "); }

}  // namespace pellinor
