#include "response/snmp_response.h"

#include <array>
#include <charconv>
#include <cstdio>

#include "ber/ber_tags.h"
#include "ber/oid.h"
#include "text/utf8.h"

namespace pellinor {
namespace {

constexpr const char* kLineBreak = "\r\n";

using Text = Expected<std::string>;

std::string hexPairs(Bytes content) {
  std::string text;
  text.reserve(content.size() * 3);
  char pair[4];
  for (std::size_t i = 0; i < content.size(); ++i) {
    std::snprintf(pair, sizeof pair, i == 0 ? "%02X" : " %02X", content[i]);
    text += pair;
  }
  return text;
}

// A BIT STRING is shown as the number this tool has always shown for it: one octet unsigned,
// two as 16-bit two's complement, three unsigned, four as 32-bit two's complement. Longer ones
// have no such reading and are shown as hex pairs.
Text bitStringNumber(Bytes content) {
  if (content.size() > 4) return hexPairs(content) + kLineBreak;
  std::uint32_t bits = 0;
  for (const std::uint8_t octet : content) bits = (bits << 8) | octet;
  std::int64_t value = bits;
  if (content.size() == 2) value = static_cast<std::int16_t>(static_cast<std::uint16_t>(bits));
  if (content.size() == 4) value = static_cast<std::int32_t>(bits);
  return std::to_string(value) + kLineBreak;
}

bool isTextCharacter(std::uint32_t c) {
  if (c == '\t' || c == '\r' || c == '\n') return true;
  return c >= 0x20 && c != 0x7F && !(c >= 0x80 && c <= 0x9F);
}

// Which ASCII octets may stand in text: printable ones, tab, CR and LF.
constexpr std::array<bool, 128> kAsciiText = [] {
  std::array<bool, 128> table{};
  for (int c = 0x20; c < 0x7F; ++c) table[c] = true;
  table['\t'] = table['\r'] = table['\n'] = true;
  return table;
}();

std::optional<std::string> asUtf8Text(Bytes s) {
  for (std::size_t i = 0; i < s.size();) {
    if (s[i] < 0x80) {  // most agents send plain ASCII
      if (!kAsciiText[s[i]]) return std::nullopt;
      ++i;
      continue;
    }
    const Utf8Character c = utf8CharacterAt(s, i);
    if (c.width == 0 || !isTextCharacter(c.codePoint)) return std::nullopt;
    i += c.width;
  }
  return std::string(s.begin(), s.end());
}

std::optional<std::string> asLatin1Text(Bytes s) {
  std::string text;
  text.reserve(s.size() * 2);
  for (const std::uint8_t octet : s) {
    if (!isTextCharacter(octet)) return std::nullopt;
    if (octet < 0x80) {
      text += static_cast<char>(octet);
    } else {
      text += static_cast<char>(0xC0 | (octet >> 6));
      text += static_cast<char>(0x80 | (octet & 0x3F));
    }
  }
  return text;
}

// Text when it reads as text (a description, a name); otherwise octets, as for a MAC address.
std::string octetString(Bytes content) {
  Bytes s = content;
  if (!s.empty() && s.back() == 0) s = s.first(s.size() - 1);  // C strings sent with their end
  if (auto text = asUtf8Text(s)) return std::move(*text);
  if (auto text = asLatin1Text(s)) return std::move(*text);
  return hexPairs(content);
}

std::string unknownTag(std::uint8_t tag) {
  char text[16];
  std::snprintf(text, sizeof text, "Unknown &H%X", tag);
  return text;
}

}  // namespace

std::string ipAddressText(const Octets& address) {
  std::string text;
  for (const std::uint8_t octet : address) text += (text.empty() ? "" : ".") + std::to_string(octet);
  return text;
}

Text snmpShowValue(const SnmpValue& value) {
  using Kind = SnmpValue::Kind;
  switch (value.kind) {
    case Kind::Integer32: return std::to_string(value.integer) + kLineBreak;
    case Kind::Unsigned32:
    case Kind::Counter32:
    case Kind::Counter64:
    case Kind::TimeTicks: return std::to_string(value.number) + kLineBreak;
    case Kind::IpAddress: return ipAddressText(value.octets) + kLineBreak;
    case Kind::OctetString: return octetString(value.octets);
    case Kind::Null: {
      // One "NULL " per length octet counted from 0, as the tool always showed it.
      std::string text;
      for (std::size_t i = 0; i <= value.octets.size(); ++i) text += "NULL ";
      return text;
    }
    case Kind::ObjectIdentifier: return dottedText(value.oid);
    case Kind::Opaque: return hexPairs(value.octets);
    case Kind::NoSuchObject:
    case Kind::NoSuchInstance:
    case Kind::EndOfMibView: return unknownTag(value.tag());
    case Kind::Other:
      if (std::string why = whyNotDecoded(value); !why.empty()) return Text::failure(std::move(why));
      if (value.otherTag == kBitString) return bitStringNumber(value.octets);
      return unknownTag(value.otherTag);
  }
  return unknownTag(value.tag());
}

Decoded snmpParse(Bytes datagram, const Peer& sender, const std::optional<PendingRequest>& asked) {
  if (!asked) return {};
  // Only the agent that was asked, from the port it was asked on, may write into the window.
  // From anywhere else, only the fact that our request-id came back is worth saying; what
  // cannot be read as such an answer is dropped without a word.
  const bool fromAgent = sender == asked->agent;
  const auto fail = [fromAgent](const std::string& why) { return fromAgent ? malformed(why) : Decoded{}; };
  if (datagram.empty()) return fail("the datagram is empty");

  // Octets after the message (padding, as in our own 256-octet requests) are ignored.
  BerReader outer(datagram);
  Tlv message;
  if (!outer.expect(kSequence, "the message", message)) return fail(outer.error());

  BerReader fields(message.content);
  Tlv version, community, pdu;
  if (!fields.expect(kInteger, "the version", version)) return fail(fields.error());
  std::int64_t versionNumber = 0;
  if (!readInteger(version.content, versionNumber)) return fail("the version field is longer than 8 octets");
  // An answer in another version than the one asked is not this request's answer, whatever
  // else it carries: dropped like any stale datagram (the no-answer notice then suggests the
  // other version).
  if (versionNumber != asked->version) return {};
  if (!fields.expect(kOctetString, "the community", community)) return fail(fields.error());
  if (!fields.next(pdu)) return fail("the PDU: " + fields.error());
  // A request or a trap sent to our port is not an answer.
  if (pdu.tag != kGetResponse) return {};

  BerReader pduFields(pdu.content);
  Tlv requestId;
  if (!pduFields.expect(kInteger, "the request-id", requestId)) return fail(pduFields.error());
  std::int64_t id = 0;
  // A late answer to an earlier request must not pass for the answer to this one.
  if (!readInteger(requestId.content, id) || id != asked->requestId) return {};
  if (!fromAgent) return {Decoded::Kind::OtherSender, {}};
  return snmpParseAnswerFields(pduFields, *asked);
}

Expected<std::vector<VarBind>> readBindings(Bytes list) {
  using Result = Expected<std::vector<VarBind>>;
  std::vector<VarBind> read;
  BerReader bindings(list);
  while (!bindings.atEnd()) {
    Tlv binding, name, value;
    if (!bindings.expect(kSequence, "the variable binding", binding)) return Result::failure(bindings.error());
    BerReader bindingFields(binding.content);
    if (!bindingFields.expect(kObjectIdentifier, "the binding's name", name)) return Result::failure(bindingFields.error());
    if (!bindingFields.next(value)) return Result::failure("the binding's value: " + bindingFields.error());
    Expected<Arcs> arcs = decodeOid(name.content);
    if (!arcs.ok()) return Result::failure(arcs.error());
    read.push_back(VarBind{std::move(arcs).value(), decodedOrKept(value.tag, value.content)});
  }
  return read;
}

namespace {

// Why an answer to several objects is not theirs: it must bind as many as were asked, and a Get's
// answer each under its own name, in the order asked (RFC 3416 4.2.1, 4.2.2). Empty when it is.
std::string unlikeWhatWasAsked(const std::vector<VarBind>& bindings, const PendingRequest& asked) {
  if (asked.moreOids.empty() || asked.pduTag == kGetBulkRequest) return {};
  const std::size_t count = 1 + asked.moreOids.size();
  if (bindings.size() != count)
    return "it holds " + std::to_string(bindings.size()) + " variable bindings for the " + std::to_string(count) +
           " objects asked";
  if (asked.pduTag != kGetRequest) return {};
  for (std::size_t i = 0; i < count; ++i) {
    const Arcs& name = i == 0 ? asked.oid : asked.moreOids[i - 1];
    if (bindings[i].oid != name)
      return "its binding " + std::to_string(i + 1) + " names " + dottedText(bindings[i].oid) + " where " +
             dottedText(name) + " was asked";
  }
  return {};
}

}  // namespace

Decoded snmpParseAnswerFields(BerReader& pduFields, const PendingRequest& asked) {
  std::int64_t status = 0, index = 0;
  if (!pduFields.integer("the error-status", status) || !pduFields.integer("the error-index", index))
    return malformed(pduFields.error());
  Decoded decoded;
  decoded.askedPduTag = asked.pduTag;
  if (status != kNoError) {
    decoded.kind = Decoded::Kind::AgentError;
    decoded.askedOid = asked.oid;
    decoded.errorStatus = status;
    decoded.errorIndex = index;
    return decoded;
  }

  Tlv list;
  if (!pduFields.expect(kSequence, "the variable-bindings", list)) return malformed(pduFields.error());
  Expected<std::vector<VarBind>> bindings = readBindings(list.content);
  if (!bindings.ok()) return malformed(bindings.error());
  if (bindings.value().empty()) return malformed("it holds no variable binding");
  if (std::string unlike = unlikeWhatWasAsked(bindings.value(), asked); !unlike.empty()) return malformed(unlike);
  // The first binding answers the first object asked.
  const VarBind& first = bindings.value().front();
  decoded.exception = exceptionOf(first.value);
  if (decoded.exception != Exception::None) {
    // SNMPv2's exceptions stand in the value's place: no value, and the OID box keeps what was
    // asked. A walk reads where the exception stands, and what follows it in a GetBulk's answer.
    decoded.kind = Decoded::Kind::AgentError;
    decoded.askedOid = asked.oid;
    decoded.bindings = std::move(bindings).value();
    return decoded;
  }
  // A first value that does not decode makes the answer unreadable; later ones are the walk's rows.
  if (std::string why = whyNotDecoded(first.value); !why.empty()) return malformed(why);
  decoded.kind = Decoded::Kind::Answer;
  decoded.bindings = std::move(bindings).value();
  return decoded;
}

}  // namespace pellinor
