// Turning a received datagram into what the window shows. A pure function of the datagram, who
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

struct Decoded {
  enum class Kind {
    Dropped,  // not an answer to what was asked: both boxes stay as they are
    Answer,      // the OID box gets the first binding's name, the responses box gets responses
    AgentError,  // the agent answered with an error-status or an exception: responses only
    Malformed,   // the agent sent what cannot be decoded: responses only
    // An answer to this very request (its request-id) from an address or port that was not
    // asked: a multi-homed agent or one behind NAT. Nothing of it may show; the window says
    // where it came from so the user can ask there.
    OtherSender,
  };
  Kind kind = Kind::Dropped;
  std::string responses;  // the first binding's value as the responses box shows it, or what went wrong
  // An Answer's every binding, in the order the agent gave them (a GetBulk's answer holds many;
  // an exception in a value's place is kept as its tag). Empty for anything else.
  std::vector<VarBind> bindings{};
  // An AgentError's status (0 for an SNMPv2 exception, named by errorName: noSuchObject,
  // noSuchInstance, endOfMibView).
  std::int64_t errorStatus = 0;
  std::string errorName{};
  std::int64_t errorIndex = 0;  // which binding an error-status is about, counted from 1 (0: none)

  // What the OID box gets: an Answer's first binding's name; empty for anything else.
  std::string oidText() const {
    return kind == Kind::Answer && !bindings.empty() ? dottedText(bindings.front().oid) : std::string();
  }
};

// What a datagram decided, said in words: an agent's error or refusal, or why nothing could be read.
inline Decoded said(Decoded::Kind kind, std::string text) { return Decoded{kind, std::move(text)}; }
// "Malformed answer: <why>."
inline Decoded malformed(const std::string& why) { return said(Decoded::Kind::Malformed, "Malformed answer: " + why + "."); }

// The intake: one datagram from `sender`, judged against the request last sent (none yet: drop).
Decoded snmpParse(Bytes datagram, const Peer& sender, const std::optional<PendingRequest>& asked);

// The rest of an answer's PDU once its request-id and sender have been judged (the error-status
// onward), as snmpParse reads it; SNMPv3 uses it on a scoped PDU it has checked and opened.
Decoded snmpParseAnswerFields(BerReader& pduFields, const PendingRequest& asked);

// Every binding of a varBindList's content, owning their octets.
Expected<std::vector<VarBind>> readBindings(Bytes list);

// The text for the responses box of one value, by its tag. Numbers end with "\r\n".
Expected<std::string> snmpShowValue(std::uint8_t tag, Bytes content);

}  // namespace pellinor
