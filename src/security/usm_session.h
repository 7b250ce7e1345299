// SNMPv3 for one run of the window: what belongs to agents (each engine as last heard of, and the
// keys localized to it), the passphrases' keys it made, and the messages of an exchange
// (discovery, a request, an answer opened and checked). What a request is sent under comes with
// each request; which step comes next is the exchange's to decide; this side keeps what outlives
// a press. Plain C++; the window does the sending and receiving.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "request/snmp_request.h"
#include "security/usm_credentials.h"
#include "security/usm_receive.h"

namespace pellinor {

// Why keys kept for one engine were not used with another, in words.
std::string otherEngineText(Bytes keptFor, Bytes now);

class UsmSession {
 public:
  using Clock = std::chrono::steady_clock;

  // `salt` starts the counter that keeps privacy IVs from repeating; the window gives a random one.
  explicit UsmSession(std::uint64_t salt = 0) : salt_(salt) {}
  ~UsmSession() { forgetPassphrases(); }

  // RFC 3414's password to key; the passphrase is not kept, the key is kept track of until it goes.
  PassphraseKey passphraseKey(AuthProtocol protocol, std::string_view passphrase);
  // A kept key taken into the same care: forgetting the passphrases wipes it too.
  PassphraseKey adoptKey(Secret key);
  // Wipes every passphrase key made here, wherever it is held, and every key localized from one:
  // a request under them then finds them forgotten.
  void forgetPassphrases();
  // The credentials' keys localized to the agent's engine as last heard, to be kept; nothing
  // before its engine is known or once the keys were forgotten.
  std::optional<LocalizedKeys> localizedKeys(const std::string& agent, const UsmCredentials& credentials) const;

  // `agent` names an agent as typed, with its port: what was heard of its engine is kept under it.
  // Its engine ID as last heard; empty before discovery.
  const Octets& engineId(const std::string& agent) const;
  // What the agent said of its engine, heard at `now`.
  void heard(const std::string& agent, const EngineState& state, Clock::time_point now);
  // Its engine is no longer believed: the next request discovers it again.
  void forget(const std::string& agent) { engines_.erase(agent); }

  // Discovery: no engine, no user, unprotected, reportable, and no binding (RFC 3414 4).
  Expected<Octets> discovery(std::int32_t msgId) const;
  // `pdu` to the agent's engine as `userName` under `credentials`, protected as the keys allow,
  // with the engine's clock moved on by the time since it was last heard. `privacy`, when given,
  // stands in for the credentials' privacy protocol in this request alone (an authPriv user's
  // other AES key extension), with the same privacy passphrase.
  Expected<Octets> request(const std::string& agent, const std::string& userName, const UsmCredentials& credentials,
                           const RequestPdu& pdu, std::int32_t msgId, Clock::time_point now,
                           std::optional<PrivProtocol> privacy = std::nullopt);
  // A datagram received while `asked` is open, read as an answer to discovery (in nobody's name)
  // or to a request (with the keys for the agent's engine, under `privacy` where the request
  // was made under it).
  V3Answer open(const std::string& agent, const std::string& userName, const UsmCredentials& credentials, Bytes datagram,
                const Peer& sender, const PendingRequest& asked, bool discovery,
                std::optional<PrivProtocol> privacy = std::nullopt);

 private:
  // Keys localized to one engine, made once for each user, pair of protocols and pair of
  // passphrase keys they came from.
  struct Localized {
    std::string userName;
    std::optional<AuthProtocol> auth;
    std::optional<PrivProtocol> priv;
    std::weak_ptr<Secret> authFrom;
    std::weak_ptr<Secret> privFrom;
    UsmUser user;
  };
  struct Engine {
    EngineState state;
    Clock::time_point heardAt;
    std::vector<Localized> users;
  };

  // The engine's clock now, as far as this side can tell: what it last said, plus the time since.
  EngineState estimated(const Engine& engine, Clock::time_point now) const;
  // Null when the credentials' keys were forgotten.
  const UsmUser* userFor(Engine& engine, const std::string& userName, const UsmCredentials& credentials,
                         std::optional<PrivProtocol> privacy);

  std::map<std::string, Engine> engines_;
  std::vector<std::weak_ptr<Secret>> issued_;
  std::uint64_t salt_;
};

}  // namespace pellinor
