// UTF-8 read one character at a time, strictly: what an agent or the user sends is judged as text
// or not by this one reading. Standard library only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace pellinor {

struct Utf8Character {
  std::uint32_t codePoint = 0;
  std::size_t width = 0;  // octets it takes; 0 where the octets there are not UTF-8
};

// The character that starts at `at` (which must lie inside `octets`). Not UTF-8: a stray
// continuation or an impossible lead octet, a sequence cut short, an overlong form, a surrogate,
// or a code point beyond U+10FFFF.
Utf8Character utf8CharacterAt(std::span<const std::uint8_t> octets, std::size_t at);
inline Utf8Character utf8CharacterAt(std::string_view text, std::size_t at) {
  return utf8CharacterAt(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), at);
}

}  // namespace pellinor
