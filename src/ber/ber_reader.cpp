/*
 * Walks received octets one tag-length-value at a time. Each successful read moves the position
 * past a whole element whose content is a view into the same octets, so a nested value can be read
 * by giving that content to another reader. The typed reads are layered: integer() goes through
 * expect(), which goes through next(), and a refusal at any layer ends in fail().
 */
#include "ber/ber_reader.h"

#include <iterator>

#include "ber/ber_tags.h"

#include <cstdio>

namespace pellinor {
namespace {

std::string hexOctet(std::uint8_t octet) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", octet);
  return text;
}

}  // namespace

// Returns false so a caller can record the reason and give up in one statement. A later success
// does not clear it, so error() is meaningful only after a false return.
bool BerReader::fail(std::string why) {
  error_ = std::move(why);
  return false;
}

bool BerReader::next(Tlv& element) {
  const std::size_t remaining = data_.size() - position_;
  if (remaining == 0) return fail("it ends where another element should start");
  if (remaining < 2) return fail("it ends inside an element's header");

  const std::uint8_t tag = data_[position_];
  // SNMPv1 uses only single-octet tags; the high-tag-number form would need its own reader.
  if ((tag & 0x1F) == 0x1F) return fail("it uses a multi-octet tag (" + hexOctet(tag) + ")");

  // A local cursor does the reading, so a refusal further down leaves the position and `element`
  // as they were.
  std::size_t cursor = position_ + 1;
  const std::uint8_t first = data_[cursor++];
  std::size_t length = first;
  if (first == 0x80) return fail("it uses an indefinite length, which SNMP does not allow");
  if (first & 0x80) {
    const std::size_t count = first & 0x7F;
    if (count > 4) return fail("a length field is " + std::to_string(count) + " octets long");
    if (count > data_.size() - cursor) return fail("it ends inside a length field");
    length = 0;
    // Big-endian: after 82, the octets 01 2C give 0x012C, a length of 300.
    for (std::size_t i = 0; i < count; ++i) length = (length << 8) | data_[cursor++];
  }
  if (length > data_.size() - cursor) {
    return fail("an element of " + std::to_string(length) + " octets runs past the end (only " +
                std::to_string(data_.size() - cursor) + " left)");
  }
  element = Tlv{tag, data_.subspan(cursor, length)};
  position_ = cursor + length;
  return true;
}

bool BerReader::expect(std::uint8_t tag, const char* what, Tlv& element) {
  const std::size_t start = position_;
  if (!next(element)) return fail(std::string(what) + ": " + error_);
  if (element.tag != tag) {
    // Steps back, so the same element can be read again under another tag.
    position_ = start;
    return fail(std::string(what) + ": expected tag " + hexOctet(tag) + ", found " + hexOctet(element.tag));
  }
  return true;
}

bool BerReader::integer(const char* what, std::int64_t& value) {
  Tlv element;
  if (!expect(kInteger, what, element)) return false;
  // Here the element is already consumed, unlike after a wrong tag.
  if (!readInteger(element.content, value)) return fail(std::string(what) + " is longer than 8 octets");
  return true;
}

const char* errorStatusName(std::int64_t status) {
  // RFC 1157 names the first five; the rest are SNMPv2's, which some agents send regardless.
  static constexpr const char* kNames[] = {"noError",         "tooBig",       "noSuchName",
                                           "badValue",        "readOnly",     "genErr",
                                           "noAccess",        "wrongType",    "wrongLength",
                                           "wrongEncoding",   "wrongValue",   "noCreation",
                                           "inconsistentValue", "resourceUnavailable", "commitFailed",
                                           "undoFailed",      "authorizationError", "notWritable",
                                           "inconsistentName"};
  if (status >= 0 && status < static_cast<std::int64_t>(std::size(kNames))) return kNames[status];
  return "an unknown error";
}

bool readInteger(Bytes content, std::int64_t& value) {
  if (content.size() > 8) return false;
  // FF 7F starts from all ones and ends as -129; a full 8 octets shift the starting bits out.
  std::uint64_t bits = (!content.empty() && (content[0] & 0x80)) ? ~std::uint64_t{0} : 0;  // sign-extend
  for (const std::uint8_t octet : content) bits = (bits << 8) | octet;
  value = static_cast<std::int64_t>(bits);
  return true;
}

}  // namespace pellinor
