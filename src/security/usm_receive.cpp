#include "security/usm_receive.h"

#include "ber/oid.h"

namespace pellinor {
namespace {

// usmStats (1.3.6.1.6.3.15.1.1): which counter a report's first binding names.
UsmReport reportNamed(Bytes oid) {
  static constexpr std::uint8_t kUsmStats[] = {0x2B, 0x06, 0x01, 0x06, 0x03, 0x0F, 0x01, 0x01};
  if (oid.size() < sizeof kUsmStats + 1 || !std::equal(std::begin(kUsmStats), std::end(kUsmStats), oid.begin()))
    return UsmReport::Other;
  switch (oid[sizeof kUsmStats]) {
    case 1: return UsmReport::UnsupportedSecurityLevel;
    case 2: return UsmReport::NotInTimeWindow;
    case 3: return UsmReport::UnknownUserName;
    case 4: return UsmReport::UnknownEngineId;
    case 5: return UsmReport::WrongDigest;
    case 6: return UsmReport::DecryptionError;
    default: return UsmReport::Other;
  }
}

std::string reportText(UsmReport report, const UsmUser& user, const std::string& oidText) {
  switch (report) {
    case UsmReport::UnknownUserName: return "The agent knows no SNMPv3 user named \"" + user.name + "\".";
    case UsmReport::WrongDigest:
      return "The agent found this request's digest wrong: the authentication passphrase or protocol is wrong "
             "(wrongDigests).";
    case UsmReport::UnsupportedSecurityLevel:
      return "The agent does not allow user \"" + user.name + "\" this security level (unsupportedSecLevels).";
    case UsmReport::DecryptionError:
      return "The agent could not decrypt this request: the privacy passphrase or protocol is wrong "
             "(decryptionErrors).";
    case UsmReport::UnknownEngineId: return "The agent does not know the engine this request was sent to (unknownEngineIDs).";
    case UsmReport::NotInTimeWindow: return "The agent's clock and this request's disagree (notInTimeWindows).";
    case UsmReport::Other:
    case UsmReport::None: break;
  }
  return "The agent reported " + oidText + ".";
}

}  // namespace

V3Answer snmpV3Parse(Bytes datagram, const Peer& sender, const std::optional<PendingRequest>& asked,
                     const UsmUser& user) {
  V3Answer answer;
  if (!asked) return answer;
  const bool fromAgent = sender == asked->agent;
  const Expected<V3Message> read = readV3Message(datagram);
  if (!read.ok()) {
    if (fromAgent) answer.decoded = malformed(read.error());
    return answer;
  }
  const V3Message& message = read.value();
  // A late answer to an earlier request must not pass for the answer to this one.
  if (message.msgId != asked->requestId) return answer;
  if (!fromAgent) {
    answer.decoded.kind = Decoded::Kind::OtherSender;
    return answer;
  }

  const bool authenticated = (message.flags & kFlagAuth) && authenticates(user, datagram, message);
  // A report may come unprotected (discovery, an unknown user, a wrong digest); an answer to a
  // protected request must pass every check the request was sent with.
  Expected<ScopedPdu> opened = openScopedPdu(user, message);
  if (!opened.ok()) {
    if (authenticated) answer.decoded = malformed(opened.error());
    return answer;
  }
  // The PDU views the plaintext's buffer, which lives until the answer is decoded into bindings
  // that own their octets.
  const ScopedPdu scoped = std::move(opened).value();
  const Tlv pdu = scoped.pdu;

  BerReader pduFields(pdu.content);
  Tlv requestId;
  std::int64_t id = 0;
  if (!pduFields.expect(kInteger, "the request-id", requestId) || !readInteger(requestId.content, id)) return answer;

  if (pdu.tag == kReport) {
    Tlv errorStatus, errorIndex, list, binding, name;
    if (!pduFields.expect(kInteger, "the error-status", errorStatus) ||
        !pduFields.expect(kInteger, "the error-index", errorIndex) || !pduFields.expect(kSequence, "the bindings", list))
      return answer;
    BerReader bindings(list.content);
    if (!bindings.expect(kSequence, "the binding", binding)) return answer;
    BerReader bindingFields(binding.content);
    if (!bindingFields.expect(kObjectIdentifier, "the binding's name", name)) return answer;
    answer.report = reportNamed(name.content);
    answer.engine = message.engine;
    answer.authenticated = authenticated;
    const Expected<std::string> oidText = oidToText(name.content);
    answer.decoded = said(Decoded::Kind::AgentError,
                          reportText(answer.report, user, oidText.ok() ? oidText.value() : std::string("a report")));
    answer.decoded.report = true;
    return answer;
  }

  // What was asked with authentication is believed only with it, and with privacy only encrypted.
  if (user.auth && !authenticated) return answer;
  if (user.priv && !message.encrypted) return answer;
  if (pdu.tag != kGetResponse || id != asked->requestId) return answer;
  answer.authenticated = authenticated;
  if (authenticated) answer.engine = message.engine;
  answer.decoded = snmpParseAnswerFields(pduFields, *asked);
  return answer;
}

}  // namespace pellinor
