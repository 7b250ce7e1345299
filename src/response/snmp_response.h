// Turning a received datagram into what it says, as data. A pure function of the datagram, who
// sent it and what was asked: no window, no socket, no event loop.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ber/ber_reader.h"
#include "ber/ber_tags.h"
#include "response/var_bind.h"

namespace pellinor {

// An address in IPv6 form (IPv4 as ::ffff:a.b.c.d) and a UDP port, so that an IPv4 agent seen
// through a dual-stack socket compares equal to the address the request was sent to.
struct Peer {
  std::array<std::uint8_t, 16> address{};
  std::uint16_t port = 0;
  bool operator==(const Peer&) const = default;
};

// The request last sent: only its answer is shown.
struct PendingRequest {
  std::int32_t requestId = 0;
  Peer agent;
  std::uint8_t pduTag = kGetRequest;  // or GetNextRequest when stepping, GetBulkRequest in a walk
  Arcs oid{};                  // the identifier asked
  std::uint8_t version = 0;    // the message version sent (0 SNMPv1, 1 SNMPv2c, 3 SNMPv3): an answer carries it back
  // The identifiers asked after the first, in order: an answer to a Get or GetNext of several
  // objects binds as many, a Get's under the same names.
  std::vector<Arcs> moreOids{};
};

// SNMPv2's exceptions, which stand in a binding's value's place.
enum class Exception : std::uint8_t { None, NoSuchObject, NoSuchInstance, EndOfMibView };

// The exception a value is; None for a value.
constexpr Exception exceptionOf(const SnmpValue& value) {
  switch (value.kind) {
    case SnmpValue::Kind::NoSuchObject: return Exception::NoSuchObject;
    case SnmpValue::Kind::NoSuchInstance: return Exception::NoSuchInstance;
    case SnmpValue::Kind::EndOfMibView: return Exception::EndOfMibView;
    default: return Exception::None;
  }
}

// What one datagram turned out to be, as data: the words for it are made by mib/answer_text.
struct Decoded {
  enum class Kind {
    Dropped,  // not an answer to what was asked: both boxes stay as they are
    Answer,      // the OID box gets the first binding's name, the responses box its value
    AgentError,  // the agent answered with an error-status, an exception or a report: responses only
    Malformed,   // the agent sent what cannot be decoded: responses only
    // An answer to this very request (its request-id) from an address or port that was not
    // asked: a multi-homed agent or one behind NAT. Nothing of it may show; the window says
    // where it came from so the user can ask there.
    OtherSender,
  };
  Kind kind = Kind::Dropped;
  // Words no field of the answer holds: why a datagram could not be read (Malformed), an SNMPv3
  // report or refusal, or what is added after the agent's error. Empty for a plain answer.
  std::string reason{};
  // An Answer's every binding, in the order the agent gave them (a GetBulk's answer holds many;
  // an exception in a value's place is kept as that exception, a value after the first that does not
// decode as Other under its tag), and an exception's too. Empty otherwise.
  std::vector<VarBind> bindings{};
  // An AgentError's error-status and error-index as the agent sent them (0 and 0 for an exception).
  std::int64_t errorStatus = 0;
  std::int64_t errorIndex = 0;
  // The exception in the first binding's place, for an AgentError that is one.
  Exception exception = Exception::None;
  bool report = false;  // an SNMPv3 report rather than an answer: `reason` says it
  // What was asked, which an error is about: the PDU's tag, and for an AgentError the identifier
  // (an answer's words never name it, so it is not copied for one).
  Arcs askedOid{};
  std::uint8_t askedPduTag = kGetRequest;

  // What the OID box gets: an Answer's first binding's name; empty for anything else.
  std::string oidText() const {
    return kind == Kind::Answer && !bindings.empty() ? dottedText(bindings.front().oid) : std::string();
  }
};

// What a datagram decided, said in words: an agent's refusal, or why nothing could be read.
inline Decoded said(Decoded::Kind kind, std::string text) { return Decoded{kind, std::move(text)}; }
// "Malformed answer: <why>."
inline Decoded malformed(const std::string& why) { return said(Decoded::Kind::Malformed, "Malformed answer: " + why + "."); }

// The intake: one datagram from `sender`, judged against the request last sent (none yet: drop).
Decoded snmpParse(Bytes datagram, const Peer& sender, const std::optional<PendingRequest>& asked);

// The rest of an answer's PDU once its request-id and sender have been judged (the error-status
// onward), as snmpParse reads it; SNMPv3 uses it on a scoped PDU it has checked and opened.
Decoded snmpParseAnswerFields(BerReader& pduFields, const PendingRequest& asked);

// Every binding of a varBindList's content, each value decoded (decodedOrKept).
Expected<std::vector<VarBind>> readBindings(Bytes list);

// The text for the responses box of one value, or why it cannot be shown: a value kept undecoded,
// which makes an answer whose first value it is malformed. Numbers end with "\r\n".
Expected<std::string> snmpShowValue(const SnmpValue& value);
// "10.0.0.1": an IpAddress's four octets, for the responses box and the meaning line alike.
std::string ipAddressText(const Octets& address);

}  // namespace pellinor
