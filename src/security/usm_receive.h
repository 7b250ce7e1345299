// An SNMPv3 datagram judged against the request last sent: what may show, why the agent refused
// (its report), and what it said of its engine. A pure function of the datagram, who sent it,
// what was asked and the user's keys.
#pragma once

#include <optional>

#include "response/snmp_response.h"
#include "security/usm_message.h"

namespace pellinor {

// Why an agent refused a request, by the usmStats counter its report names (RFC 3414 3.2).
enum class UsmReport {
  None,
  UnsupportedSecurityLevel,
  NotInTimeWindow,
  UnknownUserName,
  UnknownEngineId,
  WrongDigest,
  DecryptionError,
  Other,
};

struct V3Answer {
  Decoded decoded;  // for the boxes; Dropped when nothing of the datagram may show
  UsmReport report = UsmReport::None;
  // What the agent said of its engine: in a report (which discovery and a stale clock need,
  // unauthenticated as they come), or in an answer that passed its digest check.
  std::optional<EngineState> engine;
  bool authenticated = false;  // it carried the right digest for the user's key
};

// The request's msgID is its request-id. Nothing of an answer is shown unless it passed the
// checks the user's security level asks for; a forged or stale datagram is dropped.
V3Answer snmpV3Parse(Bytes datagram, const Peer& sender, const std::optional<PendingRequest>& asked,
                     const UsmUser& user);

}  // namespace pellinor
