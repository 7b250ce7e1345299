// A value as an agent sent it, or as we send it in a SetRequest: typed data, decoded once where an
// answer is read. Everything that shows, charts or saves a value reads this; the BER content
// octets exist only on the wire. Standard library only.
#pragma once

#include <cstdint>
#include <string>

#include "ber/octets.h"
#include "ber/oid.h"

namespace pellinor {

struct SnmpValue {
  enum class Kind : std::uint8_t {
    Integer32,
    Unsigned32,  // also Gauge32: one tag (RFC 2578 7.1.11)
    Counter32,
    Counter64,
    TimeTicks,
    OctetString,
    ObjectIdentifier,
    IpAddress,
    Opaque,
    Null,
    NoSuchObject,  // SNMPv2's exceptions, in a binding's value place
    NoSuchInstance,
    EndOfMibView,
    Other,  // a tag SNMP does not define (an SMIv1 agent's BIT STRING, say): its tag and octets kept
  };
  Kind kind = Kind::Null;
  // Integer32, as sent: agents send INTEGERs beyond 32 bits, which are shown as they are.
  std::int64_t integer = 0;
  // Unsigned32, Counter32, Counter64, TimeTicks; agents send the 32-bit ones beyond 32 bits too.
  std::uint64_t number = 0;
  // OctetString, Opaque, IpAddress (four octets) and Other; a NULL's content where an agent gave
  // it one.
  Octets octets{};
  Arcs oid{};  // ObjectIdentifier
  std::uint8_t otherTag = 0;  // Other: the tag as sent

  static SnmpValue ofInteger(std::int64_t value) { return {.kind = Kind::Integer32, .integer = value}; }
  static SnmpValue ofNumber(Kind kind, std::uint64_t value) { return {.kind = kind, .number = value}; }
  static SnmpValue ofOctets(Kind kind, Octets value) { return {.kind = kind, .octets = std::move(value)}; }
  static SnmpValue ofOid(Arcs value) { return {.kind = Kind::ObjectIdentifier, .oid = std::move(value)}; }

  // The BER tag it travels under.
  std::uint8_t tag() const;
  bool isException() const { return kind == Kind::NoSuchObject || kind == Kind::NoSuchInstance || kind == Kind::EndOfMibView; }
  bool isUnsignedNumber() const {
    return kind == Kind::Unsigned32 || kind == Kind::Counter32 || kind == Kind::Counter64 || kind == Kind::TimeTicks;
  }
  bool operator==(const SnmpValue&) const = default;
};

// A value's content octets under its tag, or why they cannot be one: an INTEGER or a counter wider
// than 64 bits, an IpAddress that is not four octets, an identifier that does not decode, an
// exception with content.
Expected<SnmpValue> decodeValue(std::uint8_t tag, Bytes content);
// A binding's value after the first in an answer: what decodeValue refuses (a Counter too large,
// an IpAddress of 5 octets) is kept as Other under its own tag, so that a walk's list still has
// the row and says why it cannot show it.
SnmpValue decodedOrKept(std::uint8_t tag, Bytes content);
// Why a value kept as Other under a tag SNMP defines could not be decoded, in decodeValue's words;
// empty for every other value.
std::string whyNotDecoded(const SnmpValue& value);
// The content octets it is sent with, under tag().
Octets encodeValue(const SnmpValue& value);

// "Integer32", "Gauge32", "OCTET STRING", "noSuchInstance" ... as SNMP's texts name the type.
const char* kindName(SnmpValue::Kind kind);

}  // namespace pellinor
