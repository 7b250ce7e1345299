// Small text helpers that the request side, the MIB side and the window share. Standard library
// only, and nothing of SNMP.
#pragma once

#include <cstdint>
#include <string>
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

// Octets as lower-case hex digits, no separator: an engine ID as people compare them.
inline std::string hexDigits(const std::vector<std::uint8_t>& octets) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const std::uint8_t octet : octets) {
    text += kDigits[octet >> 4];
    text += kDigits[octet & 15];
  }
  return text;
}

// The text without the characters of `blanks` around it.
inline std::string_view trimmedOf(std::string_view text, std::string_view blanks) {
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The text without the space characters around it (only ' ', as the user's boxes hold them).
inline std::string_view trimSpaces(std::string_view text) { return trimmedOf(text, " "); }

// A piece of what the user typed, in quotes for a message; a pasted page of text is cut short
// so that it does not flood the responses box.
inline std::string quoted(std::string_view text) {
  constexpr std::size_t kShown = 24;
  std::size_t cut = text.size();
  if (cut > kShown) {
    cut = kShown;
    while (cut > 0 && (static_cast<std::uint8_t>(text[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
  }
  std::string out;
  out.reserve(cut + 5);
  out += '"';
  out.append(text.substr(0, cut));
  if (cut < text.size()) out += "...";
  out += '"';
  return out;
}

// The text with its line breaks all one kind: "\r\n" and a lone "\r" become "\n", as the boxes
// and lists show them.
inline std::string normalisedLineBreaks(std::string text) {
  if (text.find('\r') == std::string::npos) return text;
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      out += text[i];
    } else {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
  }
  return out;
}

}  // namespace pellinor
