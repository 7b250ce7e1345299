// SNMPv3 for one run of the window: the user's keys, each agent's engine as last heard of, and
// the exchange that one press makes: discovery when the agent is new, then the request, and one
// resend when the agent's clock (or its engine) turns out to differ from what was kept.
// Plain C++; the window does the sending and receiving, and keeps none of this state itself.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>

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
  // The user name is typed in the window, press by press; the keys do not depend on it.
  void setUserName(std::string name) { settings_.userName = std::move(name); }

  // One datagram to send, and the msgID its answer must carry.
  struct Send {
    Octets datagram;
    std::int32_t msgId = 0;
  };

  // A press: `agent` names where it goes (as typed, with the port), so that what was heard of
  // that agent's engine is used. The first datagram, or why none could be built.
  Expected<Send> begin(const std::string& agent, std::uint8_t pduTag, const std::string& oid, Clock::time_point now);

  struct Outcome {
    V3Answer answer;           // what to show (Dropped: nothing)
    std::optional<Send> next;  // the press goes on with this datagram, and nothing shows yet
  };
  // A datagram received while `asked` (the datagram last sent) is open.
  Outcome receive(Bytes datagram, const Peer& sender, const PendingRequest& asked, Clock::time_point now);

  // Whether the press under way is still at discovery: its no-answer notice says so.
  bool discovering() const { return press_ && press_->phase == Phase::Discovery; }
  // The press is over: its late datagrams are dropped.
  void end() { press_.reset(); }

 private:
  enum class Phase { Discovery, Request };
  struct Press {
    std::string agent;
    std::uint8_t pduTag = 0xA0;
    std::string oid;
    Phase phase = Phase::Discovery;
    bool resentForClock = false;
    bool resentForEngine = false;
  };
  struct Engine {
    EngineState state;
    Clock::time_point heardAt;
    std::optional<UsmUser> user;  // the settings' keys localized to this engine, made once
  };

  // The engine's clock now, as far as this side can tell: what it last said, plus the time since.
  EngineState estimated(const Engine& engine, Clock::time_point now) const;
  const UsmUser& userFor(Engine& engine);
  void heard(Engine& engine, const EngineState& state, Clock::time_point now);
  Expected<Send> request(Engine& engine, Clock::time_point now);
  std::int32_t takeMsgId();

  UsmSettings settings_;
  std::map<std::string, Engine> engines_;
  std::optional<Press> press_;
  std::uint64_t salt_;
  std::int32_t nextMsgId_ = 1;
};

}  // namespace pellinor
