/*
 * Turns BER content octets into typed values and back; the tag travels beside the content, never
 * in it. decodeValue chooses a reading by tag and gives a value or the words for its refusal.
 * decodedOrKept falls back on the raw octets where it refuses, and whyNotDecoded later runs the
 * same decoding on them to recover the words. encodeValue goes the other way, for content to be
 * sent under what tag() returns.
 */
#include "value/snmp_value.h"

#include "ber/ber_reader.h"
#include "ber/ber_tags.h"
#include "ber/ber_writer.h"

namespace pellinor {
namespace {

using Kind = SnmpValue::Kind;

// Agents send counters both as 4 octets with the top bit set and, correctly, with a leading zero
// octet; either way a counter is never negative.
bool readUnsignedContent(Bytes content, std::uint64_t& value) {
  while (!content.empty() && content[0] == 0) content = content.subspan(1);
  // Counted after the leading zeros are gone, so 00 and eight more octets still fit. Empty
  // content, or zeros alone, reads as 0; on failure `value` is left as it was.
  if (content.size() > 8) return false;
  value = 0;
  for (const std::uint8_t octet : content) value = (value << 8) | octet;
  return true;
}

// The shortest content that reads back as the same non-negative number, built from the top octet
// down: 300 gives 01 2C, 200 gives 00 C8, and the largest 64-bit value takes nine octets. The last
// octet is never skipped, so 0 gives a single 00 and not empty content.
Octets unsignedContent(std::uint64_t value) {
  Octets content;
  for (int shift = 56; shift >= 0; shift -= 8) {
    const auto octet = static_cast<std::uint8_t>(value >> shift);
    if (content.empty() && octet == 0 && shift != 0) continue;
    // A top bit set would read as negative: a zero octet goes before it.
    if (content.empty() && (octet & 0x80)) content.push_back(0);
    content.push_back(octet);
  }
  return content;
}

// The default stands for kTimeTicks: decodeValue calls this only under its four unsigned tags, so
// a new unsigned tag there needs its own case here and in unsignedName.
Kind unsignedKind(std::uint8_t tag) {
  switch (tag) {
    case kGauge: return Kind::Unsigned32;
    case kCounter: return Kind::Counter32;
    case kCounter64: return Kind::Counter64;
    default: return Kind::TimeTicks;
  }
}

const char* unsignedName(std::uint8_t tag) {
  switch (tag) {
    case kGauge: return "a Gauge";
    case kCounter: return "a Counter";
    case kCounter64: return "a Counter64";
    default: return "a TimeTicks";
  }
}

}  // namespace

std::uint8_t SnmpValue::tag() const {
  switch (kind) {
    case Kind::Integer32: return kInteger;
    case Kind::Unsigned32: return kGauge;
    case Kind::Counter32: return kCounter;
    case Kind::Counter64: return kCounter64;
    case Kind::TimeTicks: return kTimeTicks;
    case Kind::OctetString: return kOctetString;
    case Kind::ObjectIdentifier: return kObjectIdentifier;
    case Kind::IpAddress: return kIpAddress;
    case Kind::Opaque: return kOpaque;
    case Kind::Null: return kNull;
    case Kind::NoSuchObject: return kNoSuchObject;
    case Kind::NoSuchInstance: return kNoSuchInstance;
    case Kind::EndOfMibView: return kEndOfMibView;
    case Kind::Other: return otherTag;
  }
  // Reached only if `kind` holds a number outside the enumeration.
  return otherTag;
}

Expected<SnmpValue> decodeValue(std::uint8_t tag, Bytes content) {
  using Result = Expected<SnmpValue>;
  switch (tag) {
    case kInteger: {
      std::int64_t value = 0;
      if (!readInteger(content, value))
        return Result::failure("an INTEGER of " + std::to_string(content.size()) + " octets is too large to show");
      return SnmpValue::ofInteger(value);
    }
    case kGauge:
    case kCounter:
    case kCounter64:
    case kTimeTicks: {
      std::uint64_t value = 0;
      if (!readUnsignedContent(content, value)) {
        // The size reported leaves out leading zeros, as the limit does: 00 followed by nine
        // non-zero octets is said to be 9 octets, not 10.
        std::size_t size = content.size();
        for (const std::uint8_t octet : content) {
          if (octet != 0) break;
          --size;
        }
        return Result::failure(std::string(unsignedName(tag)) + " of " + std::to_string(size) +
                               " octets is too large to show");
      }
      return SnmpValue::ofNumber(unsignedKind(tag), value);
    }
    case kIpAddress:
      // Checked here because the kind promises exactly four octets to whoever reads the value.
      if (content.size() != 4)
        return Result::failure("an IpAddress has " + std::to_string(content.size()) + " octets instead of 4");
      return SnmpValue::ofOctets(Kind::IpAddress, Octets(content.begin(), content.end()));
    case kObjectIdentifier: {
      Expected<Arcs> arcs = decodeOid(content);
      if (!arcs.ok()) return Result::failure(arcs.error());
      return SnmpValue::ofOid(std::move(arcs).value());
    }
    case kOctetString: return SnmpValue::ofOctets(Kind::OctetString, Octets(content.begin(), content.end()));
    case kOpaque: return SnmpValue::ofOctets(Kind::Opaque, Octets(content.begin(), content.end()));
    // Content under a NULL is kept rather than refused, and encodeValue gives it back unchanged.
    case kNull: return SnmpValue::ofOctets(Kind::Null, Octets(content.begin(), content.end()));
    // An exception's content is empty; one with content is still the exception, as agents mean it.
    case kNoSuchObject: return SnmpValue{.kind = Kind::NoSuchObject};
    case kNoSuchInstance: return SnmpValue{.kind = Kind::NoSuchInstance};
    case kEndOfMibView: return SnmpValue{.kind = Kind::EndOfMibView};
    // An unknown tag is a success, not a failure: the octets are kept with their tag, so tag() and
    // encodeValue reproduce what was sent.
    default: {
      SnmpValue value = SnmpValue::ofOctets(Kind::Other, Octets(content.begin(), content.end()));
      value.otherTag = tag;
      return value;
    }
  }
}

// Never fails. A five-octet IpAddress becomes Other with otherTag kIpAddress and all five octets,
// which whyNotDecoded needs unaltered to find the reason again.
SnmpValue decodedOrKept(std::uint8_t tag, Bytes content) {
  Expected<SnmpValue> decoded = decodeValue(tag, content);
  if (decoded.ok()) return std::move(decoded).value();
  SnmpValue kept = SnmpValue::ofOctets(Kind::Other, Octets(content.begin(), content.end()));
  kept.otherTag = tag;
  return kept;
}

std::string whyNotDecoded(const SnmpValue& value) {
  if (value.kind != Kind::Other) return {};
  // Only a refused value is kept as Other under a tag decodeValue knows: asking again finds the
  // words without keeping them in every value.
  const Expected<SnmpValue> again = decodeValue(value.otherTag, value.octets);
  // A tag unknown to decodeValue decodes as Other again, so it gives no reason.
  return again.ok() ? std::string() : again.error();
}

Octets encodeValue(const SnmpValue& value) {
  switch (value.kind) {
    case Kind::Integer32: {
      const IntegerContent content = integerContent(value.integer);
      const Bytes view = content.view();
      return Octets(view.begin(), view.end());
    }
    case Kind::Unsigned32:
    case Kind::Counter32:
    case Kind::Counter64:
    case Kind::TimeTicks: return unsignedContent(value.number);
    case Kind::ObjectIdentifier: return oidContent(value.oid);
    // An exception goes out with empty content, even if one was received with some: decodeValue
    // drops it.
    case Kind::NoSuchObject:
    case Kind::NoSuchInstance:
    case Kind::EndOfMibView: return {};
    // The kinds left, OctetString, IpAddress, Opaque, Null and Other, already hold their content
    // as it travels.
    default: return value.octets;
  }
}

// The names are string literals, so the pointer stays valid and is not to be freed. Unsigned32 is
// shown as Gauge32.
const char* kindName(SnmpValue::Kind kind) {
  switch (kind) {
    case Kind::Integer32: return "Integer32";
    case Kind::Unsigned32: return "Gauge32";
    case Kind::Counter32: return "Counter32";
    case Kind::Counter64: return "Counter64";
    case Kind::TimeTicks: return "TimeTicks";
    case Kind::OctetString: return "OCTET STRING";
    case Kind::ObjectIdentifier: return "OBJECT IDENTIFIER";
    case Kind::IpAddress: return "IpAddress";
    case Kind::Opaque: return "Opaque";
    case Kind::Null: return "NULL";
    case Kind::NoSuchObject: return "noSuchObject";
    case Kind::NoSuchInstance: return "noSuchInstance";
    case Kind::EndOfMibView: return "endOfMibView";
    case Kind::Other: return "an unknown type";
  }
  return "an unknown type";
}

}  // namespace pellinor
