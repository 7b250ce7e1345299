#include "ber/ber_writer.h"

namespace pellinor {

std::size_t lengthFieldSize(std::size_t length) {
  std::size_t size = 1;
  if (length >= 0x80) {
    for (std::size_t rest = length; rest != 0; rest >>= 8) ++size;
  }
  return size;
}

std::uint8_t* writeHeader(std::uint8_t* out, std::uint8_t tag, std::size_t length) {
  *out++ = tag;
  if (length < 0x80) {
    *out++ = static_cast<std::uint8_t>(length);
    return out;
  }
  const std::size_t count = lengthFieldSize(length) - 1;
  *out++ = static_cast<std::uint8_t>(0x80 | count);
  for (std::size_t i = count; i-- > 0;) *out++ = static_cast<std::uint8_t>(length >> (8 * i));
  return out;
}

IntegerContent integerContent(std::int64_t value) {
  IntegerContent content;
  for (std::size_t i = 0; i < 8; ++i) content.octets[i] = static_cast<std::uint8_t>(value >> (56 - 8 * i));
  // Drop leading octets that only repeat the sign.
  std::size_t first = 0;
  const auto& o = content.octets;
  while (first + 1 < o.size() && ((o[first] == 0x00 && !(o[first + 1] & 0x80)) || (o[first] == 0xFF && (o[first + 1] & 0x80))))
    ++first;
  content.size = o.size() - first;
  return content;
}

void BerWriter::close(std::size_t contentAt) {
  std::array<std::uint8_t, 1 + sizeof(std::size_t) + 1> header{};
  // writeHeader wants a tag first; the tag is already in place, so the length goes after a dummy.
  const std::uint8_t* end = writeHeader(header.data(), 0, out_.size() - contentAt);
  const auto size = static_cast<std::size_t>(end - header.data()) - 1;
  out_.insert(out_.begin() + static_cast<std::ptrdiff_t>(contentAt), header.begin() + 1, header.begin() + 1 + static_cast<std::ptrdiff_t>(size));
  inserted_ += size;
}

void BerWriter::put(std::uint8_t tag, Bytes content) {
  std::array<std::uint8_t, 2 + sizeof(std::size_t)> header{};
  const auto size = static_cast<std::ptrdiff_t>(writeHeader(header.data(), tag, content.size()) - header.data());
  out_.insert(out_.end(), header.begin(), header.begin() + size);
  out_.insert(out_.end(), content.begin(), content.end());
}

}  // namespace pellinor
