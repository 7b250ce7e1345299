// Checked reading of BER tag-length-value triples from received octets. Every read is bounded
// by the span the reader was given, which is always the enclosing value or the datagram.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "ber/octets.h"

namespace pellinor {

struct Tlv {
  std::uint8_t tag = 0;
  Bytes content;
};

class BerReader {
 public:
  explicit BerReader(Bytes data) : data_(data) {}

  bool atEnd() const { return position_ == data_.size(); }

  // Reads the next element, whatever its tag. False, with error() saying why, when the octets
  // left do not hold a whole element.
  bool next(Tlv& element);
  // Reads the next element, which must carry `tag`; `what` names it in the error.
  bool expect(std::uint8_t tag, const char* what, Tlv& element);
  // The next element's INTEGER value, which must fit in 8 octets; `what` names it in the error.
  bool integer(const char* what, std::int64_t& value);

  const std::string& error() const { return error_; }

 private:
  bool fail(std::string why);

  Bytes data_;
  std::size_t position_ = 0;
  std::string error_;
};

// An INTEGER's content as two's complement of up to 8 octets; false when it is longer. No
// octets read as 0, as agents that send an empty INTEGER mean.
bool readInteger(Bytes content, std::int64_t& value);

}  // namespace pellinor
