/*
 * Decodes one character from its lead octet, which fixes the width, the first payload bits and the
 * smallest code point allowed at that width.
 */
#include "text/utf8.h"

namespace pellinor {

Utf8Character utf8CharacterAt(std::span<const std::uint8_t> octets, std::size_t at) {
  const std::uint8_t lead = octets[at];
  std::uint32_t codePoint;
  std::size_t width;
  std::uint32_t minimum;
  if (lead < 0x80) {
    return {lead, 1};
  } else if ((lead & 0xE0) == 0xC0) {
    width = 2, minimum = 0x80, codePoint = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    width = 3, minimum = 0x800, codePoint = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    width = 4, minimum = 0x10000, codePoint = lead & 0x07;
  } else {
    return {};
  }
  // `at` lies inside the octets, so the subtraction cannot wrap.
  if (width > octets.size() - at) return {};
  for (std::size_t k = 1; k < width; ++k) {
    if ((octets[at + k] & 0xC0) != 0x80) return {};
    codePoint = (codePoint << 6) | (octets[at + k] & 0x3F);
  }
  // C0 80 comes to 0, below 0x80, and is refused as overlong; E2 82 AC comes to 0x20AC and passes.
  if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return {};
  return {codePoint, width};
}

}  // namespace pellinor
