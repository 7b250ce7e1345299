#include "security/usm_session.h"

#include <algorithm>

namespace pellinor {
namespace {

constexpr std::uint32_t kMaxEngineTime = 2147483647;

}  // namespace

void UsmSession::setSettings(UsmSettings settings) {
  settings_ = std::move(settings);
  ++generation_;
  for (auto& [agent, engine] : engines_) {
    engine.user.reset();
    engine.otherPrivacy.reset();
  }
}

const Octets& UsmSession::engineId(const std::string& agent) const {
  static const Octets kNone;
  const auto found = engines_.find(agent);
  return found == engines_.end() ? kNone : found->second.state.engineId;
}

EngineState UsmSession::estimated(const Engine& engine, Clock::time_point now) const {
  EngineState state = engine.state;
  const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - engine.heardAt).count();
  if (elapsed > 0) {
    const std::uint64_t time = std::uint64_t{state.time} + static_cast<std::uint64_t>(elapsed);
    state.time = static_cast<std::uint32_t>(std::min<std::uint64_t>(time, kMaxEngineTime));
  }
  return state;
}

void UsmSession::heard(const std::string& agent, const EngineState& state, Clock::time_point now) {
  Engine& engine = engines_[agent];
  // Keys are localized to one engine: another engine at this address needs them made again.
  if (state.engineId != engine.state.engineId) {
    engine.user.reset();
    engine.otherPrivacy.reset();
  }
  engine.state = state;
  engine.heardAt = now;
}

UsmUser UsmSession::localizedUser(const Engine& engine, std::optional<PrivProtocol> privacy) const {
  UsmUser user;
  user.auth = settings_.auth;
  user.priv = settings_.auth ? privacy : std::nullopt;
  const Octets& engineId = engine.state.engineId;
  if (user.auth) user.authKey = localizeKey(*user.auth, settings_.authKey, engineId);
  // The privacy passphrase's key does not depend on the privacy protocol, so another protocol
  // needs no passphrase typed again.
  if (user.priv) user.privKey = privacyKey(*user.auth, *user.priv, localizeKey(*user.auth, settings_.privKey, engineId), engineId);
  return user;
}

const UsmUser& UsmSession::userFor(Engine& engine, std::optional<PrivProtocol> privacy) {
  std::optional<UsmUser>* slot = &engine.user;
  if (privacy && privacy != settings_.priv) {
    slot = &engine.otherPrivacy;
    if (*slot && (*slot)->priv != privacy) slot->reset();
  } else {
    privacy = settings_.priv;
  }
  if (!*slot) *slot = localizedUser(engine, privacy);
  // The name is typed in the window, so it may have changed since the keys were made.
  (*slot)->name = settings_.userName;
  return **slot;
}

Expected<Octets> UsmSession::discovery(std::int32_t msgId) const {
  return buildV3Request({.msgId = msgId, .requestId = msgId, .pdu = {}, .contextName = "", .salt = 0}, {}, {}, true);
}

Expected<Octets> UsmSession::request(const std::string& agent, const RequestPdu& pdu, std::int32_t msgId,
                                     Clock::time_point now, std::optional<PrivProtocol> privacy) {
  Engine& engine = engines_[agent];
  const UsmUser& user = userFor(engine, privacy);
  return buildV3Request({.msgId = msgId, .requestId = msgId, .pdu = pdu, .contextName = settings_.contextName, .salt = salt_++},
                        estimated(engine, now), user, false);
}

V3Answer UsmSession::open(const std::string& agent, Bytes datagram, const Peer& sender, const PendingRequest& asked,
                          bool discovery, std::optional<PrivProtocol> privacy) {
  // Discovery asks in nobody's name: its report is unprotected and is read as such.
  if (discovery) return snmpV3Parse(datagram, sender, std::optional(asked), UsmUser{});
  return snmpV3Parse(datagram, sender, std::optional(asked), userFor(engines_[agent], privacy));
}

}  // namespace pellinor
