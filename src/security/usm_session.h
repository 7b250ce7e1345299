// SNMPv3 for one run of the window: the user's keys, each agent's engine as last heard of, and
// the messages of an exchange (discovery, a request, an answer opened and checked). Which step
// comes next is the exchange's to decide; this side keeps what outlives a press.
// Plain C++; the window does the sending and receiving.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>

#include "request/snmp_request.h"
#include "security/usm_receive.h"

namespace pellinor {

// What the SNMPv3 settings hold. The keys are the passphrases' keys (RFC 3414 A.2), not yet
// localized to any engine; the passphrases themselves are not kept.
struct UsmSettings {
  std::string userName;
  std::optional<AuthProtocol> auth;  // none: noAuthNoPriv
  Secret authKey;
  std::optional<PrivProtocol> priv;  // none: at most authNoPriv
  Secret privKey;                    // made with the authentication protocol's hash, as RFC 3414 asks
  std::string contextName;
};

class UsmSession {
 public:
  using Clock = std::chrono::steady_clock;

  // `salt` starts the counter that keeps privacy IVs from repeating; the window gives a random one.
  explicit UsmSession(std::uint64_t salt = 0) : salt_(salt) {}

  // New settings: every key localized from the old ones goes; what was heard of engines stays.
  void setSettings(UsmSettings settings);
  const UsmSettings& settings() const { return settings_; }
  // Counts setSettings(): what was answered under one count was answered under these very keys.
  std::uint64_t settingsGeneration() const { return generation_; }
  // The user name is typed in the window, press by press; the keys do not depend on it.
  void setUserName(std::string name) { settings_.userName = std::move(name); }

  // `agent` names an agent as typed, with its port: what was heard of its engine is kept under it.
  // Its engine ID as last heard; empty before discovery.
  const Octets& engineId(const std::string& agent) const;
  // What the agent said of its engine, heard at `now`.
  void heard(const std::string& agent, const EngineState& state, Clock::time_point now);
  // Its engine is no longer believed: the next request discovers it again.
  void forget(const std::string& agent) { engines_.erase(agent); }

  // Discovery: no engine, no user, unprotected, reportable, and no binding (RFC 3414 4).
  Expected<Octets> discovery(std::int32_t msgId) const;
  // `pdu` to the agent's engine as the settings' user, protected as the keys allow, with the
  // engine's clock moved on by the time since it was last heard. `privacy`, when given, stands
  // in for the settings' privacy protocol in this request alone (an authPriv user's other AES
  // key extension), with the same privacy passphrase.
  Expected<Octets> request(const std::string& agent, const RequestPdu& pdu, std::int32_t msgId, Clock::time_point now,
                           std::optional<PrivProtocol> privacy = std::nullopt);
  // A datagram received while `asked` is open, read as an answer to discovery (in nobody's name)
  // or to a request (with the keys for the agent's engine, under `privacy` where the request
  // was made under it).
  V3Answer open(const std::string& agent, Bytes datagram, const Peer& sender, const PendingRequest& asked,
                bool discovery, std::optional<PrivProtocol> privacy = std::nullopt);

 private:
  struct Engine {
    EngineState state;
    Clock::time_point heardAt;
    std::optional<UsmUser> user;  // the settings' keys localized to this engine, made once
    std::optional<UsmUser> otherPrivacy;  // the same under a privacy protocol given per request
  };

  // The engine's clock now, as far as this side can tell: what it last said, plus the time since.
  EngineState estimated(const Engine& engine, Clock::time_point now) const;
  const UsmUser& userFor(Engine& engine, std::optional<PrivProtocol> privacy);
  UsmUser localizedUser(const Engine& engine, std::optional<PrivProtocol> privacy) const;

  UsmSettings settings_;
  std::map<std::string, Engine> engines_;
  std::uint64_t salt_;
  std::uint64_t generation_ = 0;
};

}  // namespace pellinor
