// SNMPv3 messages (RFC 3412) with the User-based Security Model's parameters (RFC 3414): a request
// (its PDU from the one PDU writer, whatever it asks) built and protected, and a received message read, checked and opened. Plain C++ and
// libcrypto (through usm_crypto.h); no window, no socket.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ber/ber_reader.h"
#include "ber/ber_tags.h"
#include "request/snmp_request.h"
#include "security/usm_crypto.h"

namespace pellinor {

inline constexpr std::uint8_t kFlagAuth = 0x01;
inline constexpr std::uint8_t kFlagPriv = 0x02;
inline constexpr std::uint8_t kFlagReportable = 0x04;

// What an agent's engine said of itself; empty until discovery.
struct EngineState {
  Octets engineId;
  std::uint32_t boots = 0;
  std::uint32_t time = 0;
};

// A user and the keys localized to one engine. No authentication protocol: noAuthNoPriv; an
// authentication protocol alone: authNoPriv; both: authPriv.
struct UsmUser {
  std::string name;
  std::optional<AuthProtocol> auth;
  Secret authKey;  // localized
  std::optional<PrivProtocol> priv;
  Secret privKey;  // localized, and extended to the cipher's key length
};

struct V3Request {
  std::int32_t msgId = 0;
  std::int32_t requestId = 0;
  RequestPdu pdu;
  std::string contextName;
  std::uint64_t salt = 0;       // the sender's counter for the privacy IV
};

// The message for `request` to the engine `engine` as `user`, protected as the user's keys
// allow; or, for discovery, with an empty engine and user and no protection. Its length is its
// own: the digest covers exactly the message. Scripted agents in tests and benchmarks answer with
// it too, their values in the PDU's bindings.
Expected<Octets> buildV3Request(const V3Request& request, const EngineState& engine, const UsmUser& user,
                                bool discovery);

// A received SNMPv3 message, read but not yet trusted.
struct V3Message {
  std::int32_t msgId = 0;
  std::uint8_t flags = 0;
  EngineState engine;
  std::string userName;
  std::size_t authAt = 0;  // where msgAuthenticationParameters' content lies in the message
  std::size_t authSize = 0;
  Octets privParameters;
  bool encrypted = false;
  Bytes data;  // the plaintext scoped PDU's content, or the encrypted scoped PDU
};
Expected<V3Message> readV3Message(Bytes message);

// Whether the message carries the right digest for `user` (whose protocol and key are set).
bool authenticates(const UsmUser& user, Bytes whole, const V3Message& message);

// The scoped PDU's PDU (its tag and content) in `plaintext`, decrypting into it where needed.
struct ScopedPdu {
  Octets plaintext;  // the scoped PDU's octets, which pdu views: moved, it still does; copied, it would not
  Tlv pdu;
};
Expected<ScopedPdu> openScopedPdu(const UsmUser& user, const V3Message& message);

}  // namespace pellinor
