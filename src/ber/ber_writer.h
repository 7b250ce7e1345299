// Writing BER: the length and INTEGER encodings every message we send uses, and a writer that
// nests constructed values, filling in each length when the value is closed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ber/octets.h"

namespace pellinor {

// Octets a length field takes for a content of `length` octets (short form below 128).
std::size_t lengthFieldSize(std::size_t length);
// Octets a whole tag-length-value with `length` content octets takes.
inline std::size_t tlvSize(std::size_t length) { return 1 + lengthFieldSize(length) + length; }
// Writes the tag and the length field at `out`, which has room for them; returns what follows.
std::uint8_t* writeHeader(std::uint8_t* out, std::uint8_t tag, std::size_t length);

// An INTEGER's shortest two's complement content: the octets are the last `size` of `octets`.
struct IntegerContent {
  std::array<std::uint8_t, 8> octets{};
  std::size_t size = 0;
  Bytes view() const { return Bytes(octets).last(size); }
};
IntegerContent integerContent(std::int64_t value);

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
