#include "security/usm_message.h"

#include <openssl/crypto.h>

#include <algorithm>

#include "request/snmp_request.h"

namespace pellinor {
namespace {

constexpr std::int64_t kUsm = 3;
// The largest message we take: a UDP datagram's payload.
constexpr std::int64_t kMaxMessageSize = 65507;

void appendLength(Octets& out, std::size_t length) {
  if (length < 0x80) {
    out.push_back(static_cast<std::uint8_t>(length));
    return;
  }
  std::uint8_t octets[sizeof(std::size_t)];
  int count = 0;
  for (std::size_t rest = length; rest; rest >>= 8) octets[count++] = static_cast<std::uint8_t>(rest);
  out.push_back(static_cast<std::uint8_t>(0x80 | count));
  while (count) out.push_back(octets[--count]);
}

Octets tlv(std::uint8_t tag, OctetView content) {
  Octets out{tag};
  appendLength(out, content.size());
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

Octets tlv(std::uint8_t tag, std::string_view content) {
  return tlv(tag, OctetView(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()));
}

// The shortest two's complement form.
Octets integer(std::int64_t value) {
  Octets content;
  for (int shift = 56; shift >= 0; shift -= 8) content.push_back(static_cast<std::uint8_t>(value >> shift));
  std::size_t first = 0;
  while (first + 1 < content.size() && ((content[first] == 0x00 && !(content[first + 1] & 0x80)) ||
                                        (content[first] == 0xFF && (content[first + 1] & 0x80))))
    ++first;
  return tlv(kInteger, OctetView(content).subspan(first));
}

Octets operator+(Octets first, const Octets& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

Expected<std::int64_t> integerField(BerReader& reader, const char* what) {
  Tlv element;
  std::int64_t value = 0;
  if (!reader.expect(kInteger, what, element)) return Expected<std::int64_t>::failure(reader.error());
  if (!readInteger(element.content, value))
    return Expected<std::int64_t>::failure(std::string(what) + " is longer than 8 octets");
  return value;
}

Expected<Tlv> octetStringField(BerReader& reader, const char* what) {
  Tlv element;
  if (!reader.expect(kOctetString, what, element)) return Expected<Tlv>::failure(reader.error());
  return element;
}

}  // namespace

Expected<Octets> buildV3Request(const V3Request& request, const EngineState& engine, const UsmUser& user,
                                bool discovery) {
  OctetArray oid;
  if (std::string refusal = encodeOidText(request.oid, oid); !refusal.empty()) return Expected<Octets>::failure(refusal);
  const Octets binding = tlv(kSequence, tlv(kObjectIdentifier, OctetView(oid.begin(), oid.size())) + Octets{0x05, 0x00});
  // Discovery asks for nothing: its varBindList is empty (RFC 3414 4).
  const Octets pdu = tlv(request.pduTag, integer(request.requestId) + integer(0) + integer(0) +
                                             tlv(kSequence, discovery ? Octets{} : binding));
  const Octets noEngine;
  const Octets& engineId = discovery ? noEngine : engine.engineId;
  const Octets scopedPdu = tlv(kSequence, tlv(kOctetString, engineId) + tlv(kOctetString, request.contextName) + pdu);

  // Discovery asks unprotected, in nobody's name (RFC 3414 4).
  const bool auth = !discovery && user.auth.has_value();
  const bool priv = auth && user.priv.has_value();
  Octets msgData = scopedPdu;
  std::array<std::uint8_t, 8> privParameters{};
  if (priv) {
    const Octets encrypted =
        encryptScopedPdu(*user.priv, user.privKey, engine.boots, engine.time, request.salt, scopedPdu, privParameters);
    if (encrypted.empty()) return Expected<Octets>::failure("the scoped PDU could not be encrypted");
    msgData = tlv(kOctetString, encrypted);
  }
  const std::uint8_t flags = static_cast<std::uint8_t>(kFlagReportable | (auth ? kFlagAuth : 0) | (priv ? kFlagPriv : 0));
  const Octets authPlaceholder(auth ? digestLength(*user.auth) : 0, 0);
  const Octets securityParameters =
      tlv(kSequence, tlv(kOctetString, engineId) + integer(discovery ? 0 : engine.boots) +
                         integer(discovery ? 0 : engine.time) + tlv(kOctetString, discovery ? "" : user.name) +
                         tlv(kOctetString, authPlaceholder) +
                         tlv(kOctetString, priv ? OctetView(privParameters) : OctetView()));
  const Octets header =
      tlv(kSequence, integer(request.msgId) + integer(kMaxMessageSize) + tlv(kOctetString, OctetView(&flags, 1)) +
                         integer(kUsm));
  Octets message = tlv(kSequence, integer(kSnmpV3) + header + tlv(kOctetString, securityParameters) + msgData);
  if (auth) {
    // The digest covers the whole message with its own place zeroed, which it still is.
    const Expected<V3Message> read = readV3Message(message);
    if (!read.ok() || read.value().authSize != authPlaceholder.size())
      return Expected<Octets>::failure("the message could not be read back");
    const Octets digest = messageDigest(*user.auth, user.authKey, message);
    if (digest.size() != authPlaceholder.size()) return Expected<Octets>::failure("the message could not be signed");
    std::copy(digest.begin(), digest.end(), message.begin() + static_cast<std::ptrdiff_t>(read.value().authAt));
  }
  return message;
}

Expected<V3Message> readV3Message(Bytes whole) {
  using Result = Expected<V3Message>;
  BerReader outer(whole);
  Tlv message;
  if (!outer.expect(kSequence, "the message", message)) return Result::failure(outer.error());
  BerReader fields(message.content);
  const Expected<std::int64_t> version = integerField(fields, "the version");
  if (!version.ok()) return Result::failure(version.error());
  if (version.value() != kSnmpV3) return Result::failure("it is not SNMPv3");
  Tlv header;
  if (!fields.expect(kSequence, "the header", header)) return Result::failure(fields.error());
  V3Message read;
  {
    BerReader headerFields(header.content);
    const Expected<std::int64_t> msgId = integerField(headerFields, "the msgID");
    const Expected<std::int64_t> maxSize = integerField(headerFields, "the msgMaxSize");
    const Expected<Tlv> flags = octetStringField(headerFields, "the msgFlags");
    const Expected<std::int64_t> model = integerField(headerFields, "the msgSecurityModel");
    if (!msgId.ok()) return Result::failure(msgId.error());
    if (!maxSize.ok()) return Result::failure(maxSize.error());
    if (!flags.ok()) return Result::failure(flags.error());
    if (!model.ok()) return Result::failure(model.error());
    if (msgId.value() < 0 || msgId.value() > 0x7FFFFFFF) return Result::failure("the msgID is out of range");
    if (flags.value().content.size() != 1) return Result::failure("the msgFlags are not one octet");
    if (model.value() != kUsm) return Result::failure("its security model is not the User-based one");
    read.msgId = static_cast<std::int32_t>(msgId.value());
    read.flags = flags.value().content[0];
  }
  const Expected<Tlv> security = octetStringField(fields, "the security parameters");
  if (!security.ok()) return Result::failure(security.error());
  {
    BerReader wrapper(security.value().content);
    Tlv parameters;
    if (!wrapper.expect(kSequence, "the USM parameters", parameters)) return Result::failure(wrapper.error());
    BerReader usm(parameters.content);
    const Expected<Tlv> engineId = octetStringField(usm, "the engine ID");
    const Expected<std::int64_t> boots = integerField(usm, "the engine boots");
    const Expected<std::int64_t> time = integerField(usm, "the engine time");
    const Expected<Tlv> user = octetStringField(usm, "the user name");
    const Expected<Tlv> authentication = octetStringField(usm, "the authentication parameters");
    const Expected<Tlv> privacy = octetStringField(usm, "the privacy parameters");
    for (const auto* field : {&engineId, &user, &authentication, &privacy})
      if (!field->ok()) return Result::failure(field->error());
    for (const auto* field : {&boots, &time}) {
      if (!field->ok()) return Result::failure(field->error());
      if (field->value() < 0 || field->value() > 0x7FFFFFFF) return Result::failure("the engine boots or time is out of range");
    }
    read.engine.engineId.assign(engineId.value().content.begin(), engineId.value().content.end());
    read.engine.boots = static_cast<std::uint32_t>(boots.value());
    read.engine.time = static_cast<std::uint32_t>(time.value());
    read.userName.assign(user.value().content.begin(), user.value().content.end());
    read.authAt = static_cast<std::size_t>(authentication.value().content.data() - whole.data());
    read.authSize = authentication.value().content.size();
    read.privParameters.assign(privacy.value().content.begin(), privacy.value().content.end());
  }
  Tlv data;
  if (!fields.next(data)) return Result::failure("the scoped PDU: " + fields.error());
  if (data.tag != kSequence && data.tag != kOctetString) return Result::failure("the scoped PDU is neither plain nor encrypted");
  read.encrypted = data.tag == kOctetString;
  read.data = data.content;
  return read;
}

bool authenticates(const UsmUser& user, Bytes whole, const V3Message& message) {
  if (!user.auth || message.authSize != digestLength(*user.auth) || message.authAt + message.authSize > whole.size())
    return false;
  Octets zeroed(whole.begin(), whole.end());
  std::fill_n(zeroed.begin() + static_cast<std::ptrdiff_t>(message.authAt), message.authSize, 0);
  const Octets digest = messageDigest(*user.auth, user.authKey, zeroed);
  // In constant time: how much of a forged digest was right must not show in how long it took.
  return digest.size() == message.authSize &&
         CRYPTO_memcmp(digest.data(), whole.data() + message.authAt, message.authSize) == 0;
}

Expected<ScopedPdu> openScopedPdu(const UsmUser& user, const V3Message& message) {
  using Result = Expected<ScopedPdu>;
  ScopedPdu opened;
  Bytes scopedContent;
  if (message.encrypted) {
    if (!user.priv) return Result::failure("it is encrypted, and no privacy protocol was chosen");
    std::optional<Octets> plaintext = decryptScopedPdu(*user.priv, user.privKey, message.engine.boots,
                                                       message.engine.time, message.privParameters, message.data);
    if (!plaintext) return Result::failure("it could not be decrypted");
    opened.plaintext = std::move(*plaintext);
    // A decrypted scoped PDU may carry padding behind it: only its own length counts.
    BerReader outer(opened.plaintext);
    Tlv scoped;
    if (!outer.expect(kSequence, "the decrypted scoped PDU", scoped))
      return Result::failure(outer.error() + " (a wrong privacy passphrase or protocol gives this)");
    scopedContent = scoped.content;
  } else {
    opened.plaintext.assign(message.data.begin(), message.data.end());
    scopedContent = opened.plaintext;
  }
  BerReader fields(scopedContent);
  Tlv contextEngineId, contextName;
  if (!fields.expect(kOctetString, "the context engine ID", contextEngineId) ||
      !fields.expect(kOctetString, "the context name", contextName) || !fields.next(opened.pdu))
    return Result::failure(fields.error());
  return opened;
}

}  // namespace pellinor
