// Writing BER: the length and INTEGER encodings every message we send uses, and a writer that
// nests constructed values, filling in each length when the value is closed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ber/octets.h"

namespace pellinor {

// Octets a length field takes for a content of `length` octets (short form below 128). Inline, as
// the rest of these: a request is laid out with a dozen of each.
inline std::size_t lengthFieldSize(std::size_t length) {
  if (length < 0x80) return 1;
  std::size_t size = 1;
  for (std::size_t rest = length; rest != 0; rest >>= 8) ++size;
  return size;
}
// Octets a whole tag-length-value with `length` content octets takes.
inline std::size_t tlvSize(std::size_t length) { return 1 + lengthFieldSize(length) + length; }
// Writes the tag and the length field at `out`, which has room for them; returns what follows.
inline std::uint8_t* writeHeader(std::uint8_t* out, std::uint8_t tag, std::size_t length) {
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

// An INTEGER's shortest two's complement content: the octets are the last `size` of `octets`.
struct IntegerContent {
  std::array<std::uint8_t, 8> octets{};
  std::size_t size = 0;
  Bytes view() const { return Bytes(octets).last(size); }
};
inline IntegerContent integerContent(std::int64_t value) {
  IntegerContent content;
  const auto bits = static_cast<std::uint64_t>(value);
  for (std::size_t i = 0; i < 8; ++i) content.octets[i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
  // Drop leading octets that only repeat the sign.
  std::size_t first = 0;
  const auto& o = content.octets;
  while (first + 1 < o.size() && ((o[first] == 0x00 && !(o[first + 1] & 0x80)) || (o[first] == 0xFF && (o[first + 1] & 0x80))))
    ++first;
  content.size = o.size() - first;
  return content;
}

class BerWriter {
 public:
  explicit BerWriter(Octets& out) : out_(out) {}

  // Where the element's content starts; give it back to close().
  std::size_t open(std::uint8_t tag) {
    out_.push_back(tag);
    return out_.size();
  }
  // Puts the element's length before its content, moving the content along.
  void close(std::size_t contentAt);
  void put(std::uint8_t tag, Bytes content);
  void put(std::uint8_t tag, std::string_view content) {
    put(tag, Bytes(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()));
  }
  void integer(std::int64_t value) { put(0x02, integerContent(value).view()); }
  // Octets already encoded as whole elements.
  void raw(Bytes encoded) { out_.insert(out_.end(), encoded.begin(), encoded.end()); }
  // Octets put in by close() so far: what a position written earlier has moved by since.
  std::size_t inserted() const { return inserted_; }
  std::size_t size() const { return out_.size(); }

 private:
  Octets& out_;
  std::size_t inserted_ = 0;
};

}  // namespace pellinor
