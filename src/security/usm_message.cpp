/*
 * Builds SNMPv3 requests and takes received messages apart under the User-based Security Model. On
 * the way out, buildV3Request() encodes the scoped PDU, encrypts it if the user's level asks for
 * that, lays the message around it and signs last, because the digest covers everything else. On
 * the way in, the work is split into calls made in order: readV3Message() parses without checking
 * a digest or decrypting, authenticates() checks the digest against the same datagram, and
 * openScopedPdu() decrypts and finds the PDU. The V3Message passed between them holds a view and
 * an offset into the datagram, which therefore has to outlive it.
 */
#include "security/usm_message.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <array>

#include "ber/ber_writer.h"

namespace pellinor {
namespace {

constexpr std::int64_t kUsm = 3;
// The largest message we take: a UDP datagram's payload.
constexpr std::int64_t kMaxMessageSize = 65507;

// Carries the reader's error text over into an Expected. The range is not checked here, so callers
// do that before narrowing the value.
Expected<std::int64_t> integerField(BerReader& reader, const char* what) {
  std::int64_t value = 0;
  if (!reader.integer(what, value)) return Expected<std::int64_t>::failure(reader.error());
  return value;
}

Expected<Tlv> octetStringField(BerReader& reader, const char* what) {
  Tlv element;
  if (!reader.expect(kOctetString, what, element)) return Expected<Tlv>::failure(reader.error());
  return element;
}

// What protects one message: discovery asks unprotected, in nobody's name (RFC 3414 4).
struct Protection {
  bool auth = false;
  bool priv = false;
  std::size_t authSize = 0;  // the digest's length, 0 without authentication
  std::uint8_t flags() const {
    // Reportable is set on every request: discovery depends on the Report the agent may then send
    // back.
    return static_cast<std::uint8_t>(kFlagReportable | (auth ? kFlagAuth : 0) | (priv ? kFlagPriv : 0));
  }
};

Protection protectionFor(const UsmUser& user, bool discovery) {
  Protection protection;
  protection.auth = !discovery && user.auth.has_value();
  // Hangs on auth because USM has no level with privacy alone: a user with a privacy protocol but
  // no authentication protocol counts as noAuthNoPriv.
  protection.priv = protection.auth && user.priv.has_value();
  protection.authSize = protection.auth ? digestLength(*user.auth) : 0;
  return protection;
}

// The scoped PDU (RFC 3412 6.8): the context and the one writer's PDU. Discovery asks for
// nothing: its varBindList is empty (RFC 3414 4).
Expected<Octets> scopedPduOf(const V3Request& request, const Octets& contextEngineId, bool discovery) {
  Expected<Octets> pdu =
      encodePdu(request.pdu, request.requestId, discovery ? PduBindings::Left : PduBindings::Written);
  if (!pdu.ok()) return pdu;
  Octets scopedPdu;
  // The 16 leaves space for tags and lengths. It only spares reallocations; correctness does not
  // depend on it.
  scopedPdu.reserve(16 + contextEngineId.size() + request.contextName.size() + pdu.value().size());
  BerWriter out(scopedPdu);
  const std::size_t scoped = out.open(kSequence);
  out.put(kOctetString, contextEngineId);
  out.put(kOctetString, request.contextName);
  out.raw(pdu.value());
  out.close(scoped);
  return scopedPdu;
}

// A whole message, its digest's place zeroed, and where that place lies.
struct UnsignedMessage {
  Octets octets;
  std::size_t authAt = 0;
};

// The header, the USM parameters and the scoped PDU, plain or encrypted (RFC 3412 6, RFC 3414 2.4).
UnsignedMessage layMessage(const V3Request& request, const EngineState& engine, const UsmUser& user, bool discovery,
                           const Protection& protection, Bytes privParameters, Bytes data) {
  // The longest digest is 48 octets, so this covers any authSize.
  static constexpr std::array<std::uint8_t, 64> kZeros{};
  const std::uint8_t flags = protection.flags();
  UnsignedMessage message;
  message.octets.reserve(96 + engine.engineId.size() + user.name.size() + protection.authSize + data.size() + 16);
  BerWriter out(message.octets);
  const std::size_t whole = out.open(kSequence);
  out.integer(kSnmpV3);
  const std::size_t header = out.open(kSequence);
  out.integer(request.msgId);
  out.integer(kMaxMessageSize);
  out.put(kOctetString, Bytes(&flags, 1));
  out.integer(kUsm);
  out.close(header);
  // The USM parameters are a SEQUENCE wrapped in an OCTET STRING, hence two opens in a row, closed
  // in reverse order below.
  const std::size_t wrapper = out.open(kOctetString);
  const std::size_t usm = out.open(kSequence);
  out.put(kOctetString, engine.engineId);
  out.integer(engine.boots);
  out.integer(engine.time);
  out.put(kOctetString, discovery ? std::string_view() : std::string_view(user.name));
  out.put(kOctetString, Bytes(kZeros.data(), protection.authSize));
  // Every close from here on puts its length before the digest's place.
  const std::size_t authWrittenAt = out.size() - protection.authSize;
  // Closing an element inserts length octets ahead of its content and so pushes the digest's place
  // along. The count before and after gives the shift: if the three closes below insert 5 octets,
  // authAt is authWrittenAt + 5. This holds only while each element closed from here on was opened
  // before the digest's place; the length of one opened later would land behind it and still be
  // counted.
  const std::size_t insertedBefore = out.inserted();
  out.put(kOctetString, privParameters);
  out.close(usm);
  out.close(wrapper);
  // Ciphertext needs an OCTET STRING around it, while a plain scoped PDU already brings its own
  // SEQUENCE tag. readV3Message() tells the two apart by that tag.
  if (protection.priv) {
    out.put(kOctetString, data);
  } else {
    out.raw(data);
  }
  out.close(whole);
  message.authAt = authWrittenAt + (out.inserted() - insertedBefore);
  return message;
}

// The digest covers the whole message with its own place zeroed, which it still is.
bool sign(const UsmUser& user, const Protection& protection, UnsignedMessage& message) {
  // Called only when protection.auth is set, so the user's protocol is there to dereference.
  const Octets digest = messageDigest(*user.auth, user.authKey, message.octets);
  // Also catches the empty digest that an empty key or a libcrypto failure gives, so the message
  // does not go out with zeros in the digest's place.
  if (digest.size() != protection.authSize) return false;
  std::copy(digest.begin(), digest.end(), message.octets.begin() + static_cast<std::ptrdiff_t>(message.authAt));
  return true;
}

}  // namespace

Expected<Octets> buildV3Request(const V3Request& request, const EngineState& engine, const UsmUser& user,
                                bool discovery) {
  // Discovery names no engine and no time: it is how they are learnt.
  const EngineState noEngine;
  // Everything below reads `to` and not `engine`, so a discovery carries nothing of an engine
  // known from before.
  const EngineState& to = discovery ? noEngine : engine;
  const Protection protection = protectionFor(user, discovery);
  Expected<Octets> scopedPdu = scopedPduOf(request, to.engineId, discovery);
  if (!scopedPdu.ok()) return scopedPdu;

  Octets encrypted;
  std::array<std::uint8_t, 8> privParameters{};
  if (protection.priv) {
    // Comes before the layout because it also produces the privacy parameters that go into it.
    // Boots and time must be the same ones layMessage() writes, since the receiver rebuilds the IV
    // from the message.
    encrypted = encryptScopedPdu(*user.priv, user.privKey, to.boots, to.time, request.salt, scopedPdu.value(),
                                 privParameters);
    // A scoped PDU always has at least its own tag and length, so an empty result can only mean
    // failure.
    if (encrypted.empty()) return Expected<Octets>::failure("the scoped PDU could not be encrypted");
  }
  UnsignedMessage message =
      layMessage(request, to, user, discovery, protection, protection.priv ? Bytes(privParameters) : Bytes(),
                 protection.priv ? Bytes(encrypted) : Bytes(scopedPdu.value()));
  if (protection.auth && !sign(user, protection, message))
    return Expected<Octets>::failure("the message could not be signed");
  return std::move(message.octets);
}

Expected<V3Message> readV3Message(Bytes whole) {
  using Result = Expected<V3Message>;
  BerReader outer(whole);
  Tlv message;
  if (!outer.expect(kSequence, "the message", message)) return Result::failure(outer.error());
  BerReader fields(message.content);
  const Expected<std::int64_t> version = integerField(fields, "the version");
  if (!version.ok()) return Result::failure(version.error());
  // Tested before the rest is read: SNMPv1 and v2c have a community string where version 3 has its
  // header, and would otherwise fail with a misleading parse error.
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
    // Tested in the order of the fields, so that the error names the first one that could not be
    // read.
    if (!msgId.ok()) return Result::failure(msgId.error());
    if (!maxSize.ok()) return Result::failure(maxSize.error());
    if (!flags.ok()) return Result::failure(flags.error());
    if (!model.ok()) return Result::failure(model.error());
    // 0 to 2^31 - 1 is the range the protocol allows, and it makes the cast to int32_t below
    // lossless.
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
    // Each field has to be tested before value() is used below. Integers have a loop of their own,
    // as they are of another type and need a range check too.
    for (const auto* field : {&engineId, &user, &authentication, &privacy})
      if (!field->ok()) return Result::failure(field->error());
    for (const auto* field : {&boots, &time}) {
      if (!field->ok()) return Result::failure(field->error());
      if (field->value() < 0 || field->value() > 0x7FFFFFFF) return Result::failure("the engine boots or time is out of range");
    }
    // Engine ID, user name and privacy parameters are copied out, so these do not depend on the
    // datagram any more.
    read.engine.engineId.assign(engineId.value().content.begin(), engineId.value().content.end());
    read.engine.boots = static_cast<std::uint32_t>(boots.value());
    read.engine.time = static_cast<std::uint32_t>(time.value());
    read.userName.assign(user.value().content.begin(), user.value().content.end());
    // The nested readers all work on views into `whole`, so the difference of the two pointers is
    // the digest's offset in the datagram. authenticates() needs it to zero that place and to find
    // the digest received.
    read.authAt = static_cast<std::size_t>(authentication.value().content.data() - whole.data());
    read.authSize = authentication.value().content.size();
    read.privParameters.assign(privacy.value().content.begin(), privacy.value().content.end());
  }
  Tlv data;
  if (!fields.next(data)) return Result::failure("the scoped PDU: " + fields.error());
  if (data.tag != kSequence && data.tag != kOctetString) return Result::failure("the scoped PDU is neither plain nor encrypted");
  // Told from the tag alone. For a plain message `data` is what lies inside the SEQUENCE, its
  // header already gone; for an encrypted one it is ciphertext, and the SEQUENCE header appears
  // only after decryption.
  read.encrypted = data.tag == kOctetString;
  read.data = data.content;
  return read;
}

bool authenticates(const UsmUser& user, Bytes whole, const V3Message& message) {
  // `whole` must be the datagram readV3Message() was given, as authAt is an offset into it. Only
  // the protocol's full digest length will do, 24 octets for SHA-256, so a shorter or empty digest
  // is refused before anything is compared.
  if (!user.auth || message.authSize != digestLength(*user.auth) || message.authAt + message.authSize > whole.size())
    return false;
  // The sender computed the digest with its place zeroed, as sign() does, so the same is done
  // here. A copy is zeroed because the received digest is still needed for the comparison.
  Octets zeroed(whole.begin(), whole.end());
  std::fill_n(zeroed.begin() + static_cast<std::ptrdiff_t>(message.authAt), message.authSize, 0);
  const Octets digest = messageDigest(*user.auth, user.authKey, zeroed);
  // In constant time: how much of a forged digest was right must not show in how long it took.
  return digest.size() == message.authSize &&
         CRYPTO_memcmp(digest.data(), whole.data() + message.authAt, message.authSize) == 0;
}

Expected<ScopedPdu> openScopedPdu(const UsmUser& user, const V3Message& message) {
  using Result = Expected<ScopedPdu>;
  // `opened.pdu` will be a view into `opened.plaintext`, so the octets are put there before they
  // are parsed. Moving the vector keeps its buffer and with it the view; a copy's view would still
  // point into the first one's buffer.
  ScopedPdu opened;
  Bytes scopedContent;
  if (message.encrypted) {
    if (!user.priv) return Result::failure("it is encrypted, and no privacy protocol was chosen");
    // Boots and time are those of the message itself, not the session's, because the sender built
    // the IV from them.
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
    // Copied so that the result owns its octets in both cases and does not depend on the datagram.
    // The SEQUENCE header is already gone, so the fields start at once.
    opened.plaintext.assign(message.data.begin(), message.data.end());
    scopedContent = opened.plaintext;
  }
  BerReader fields(scopedContent);
  Tlv contextEngineId, contextName;
  // The context engine ID and name are read to get past them to the PDU, and are not handed back.
  if (!fields.expect(kOctetString, "the context engine ID", contextEngineId) ||
      !fields.expect(kOctetString, "the context name", contextName) || !fields.next(opened.pdu))
    return Result::failure(fields.error());
  return opened;
}

}  // namespace pellinor
