#include "security/usm_session.h"

#include <algorithm>
#include <limits>

#include "request/snmp_request.h"

namespace pellinor {
namespace {

// usmUserName is an SnmpAdminString of at most 32 octets (RFC 3414 5).
constexpr std::size_t kMaxUserName = 32;
constexpr std::uint32_t kMaxEngineTime = 2147483647;

Decoded said(Decoded::Kind kind, std::string text) { return {kind, {}, std::move(text)}; }

}  // namespace

void UsmSession::setSettings(UsmSettings settings) {
  settings_ = std::move(settings);
  for (auto& [agent, engine] : engines_) engine.user.reset();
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

void UsmSession::heard(Engine& engine, const EngineState& state, Clock::time_point now) {
  // Keys are localized to one engine: another engine at this address needs them made again.
  if (state.engineId != engine.state.engineId) engine.user.reset();
  engine.state = state;
  engine.heardAt = now;
}

const UsmUser& UsmSession::userFor(Engine& engine) {
  if (!engine.user) {
    UsmUser user;
    user.auth = settings_.auth;
    user.priv = settings_.auth ? settings_.priv : std::nullopt;
    const Octets& engineId = engine.state.engineId;
    if (user.auth) user.authKey = localizeKey(*user.auth, settings_.authKey, engineId);
    if (user.priv) user.privKey = privacyKey(*user.auth, *user.priv, localizeKey(*user.auth, settings_.privKey, engineId));
    engine.user = std::move(user);
  }
  // The name is typed in the window, so it may have changed since the keys were made.
  engine.user->name = settings_.userName;
  return *engine.user;
}

std::int32_t UsmSession::takeMsgId() {
  const std::int32_t id = nextMsgId_;
  nextMsgId_ = id == std::numeric_limits<std::int32_t>::max() ? 1 : id + 1;
  return id;
}

Expected<UsmSession::Send> UsmSession::request(Engine& engine, Clock::time_point now) {
  const std::int32_t id = takeMsgId();
  const UsmUser& user = userFor(engine);
  const Expected<Octets> built =
      buildV3Request({.msgId = id, .requestId = id, .pduTag = press_->pduTag, .oid = press_->oid,
                      .contextName = settings_.contextName, .salt = salt_++},
                     estimated(engine, now), user, false);
  if (!built.ok()) return Expected<Send>::failure(built.error());
  return Send{std::move(built).value(), id};
}

Expected<UsmSession::Send> UsmSession::begin(const std::string& agent, std::uint8_t pduTag, const std::string& oid,
                                             Clock::time_point now) {
  press_.reset();
  if (settings_.userName.empty())
    return Expected<Send>::failure("Type the SNMPv3 user name into the User Name box.");
  if (settings_.userName.size() > kMaxUserName)
    return Expected<Send>::failure("An SNMPv3 user name is at most 32 octets long; " + quoted(settings_.userName) +
                                   " is " + std::to_string(settings_.userName.size()) + ".");
  press_ = Press{.agent = agent, .pduTag = pduTag, .oid = oid};
  Engine& engine = engines_[agent];
  if (!engine.state.engineId.empty()) {
    press_->phase = Phase::Request;
    Expected<Send> sent = request(engine, now);
    if (!sent.ok()) press_.reset();
    return sent;
  }
  const std::int32_t id = takeMsgId();
  const Expected<Octets> built =
      buildV3Request({.msgId = id, .requestId = id, .pduTag = pduTag, .oid = oid, .contextName = "", .salt = 0}, {}, {}, true);
  if (!built.ok()) {
    press_.reset();
    return Expected<Send>::failure(built.error());
  }
  return Send{std::move(built).value(), id};
}

UsmSession::Outcome UsmSession::receive(Bytes datagram, const Peer& sender, const PendingRequest& asked,
                                        Clock::time_point now) {
  Outcome outcome;
  if (!press_) return outcome;
  Engine& engine = engines_[press_->agent];
  V3Answer& answer = outcome.answer;
  const auto goOn = [&]() {
    Expected<Send> next = request(engine, now);
    if (next.ok()) {
      outcome.next = std::move(next).value();
      answer.decoded = {};
    } else {
      answer.decoded = said(Decoded::Kind::Malformed, "The request could not be built: " + next.error() + ".");
    }
  };

  if (press_->phase == Phase::Discovery) {
    // Discovery asks in nobody's name: its report is unprotected and is read as such.
    answer = snmpV3Parse(datagram, sender, std::optional(asked), UsmUser{});
    const Decoded::Kind kind = answer.decoded.kind;
    if (kind == Decoded::Kind::Dropped || kind == Decoded::Kind::OtherSender || kind == Decoded::Kind::Malformed)
      return outcome;
    if (answer.report != UsmReport::None && answer.engine && !answer.engine->engineId.empty()) {
      heard(engine, *answer.engine, now);
      press_->phase = Phase::Request;
      goOn();
      return outcome;
    }
    answer.decoded = said(Decoded::Kind::AgentError,
                          "The agent did not answer SNMPv3 engine discovery with its engine ID, so it cannot be asked "
                          "with SNMPv3.");
    press_.reset();
    return outcome;
  }

  answer = snmpV3Parse(datagram, sender, std::optional(asked), userFor(engine));
  const bool sameEngine = answer.engine && answer.engine->engineId == engine.state.engineId;
  if (answer.report == UsmReport::NotInTimeWindow && sameEngine) {
    // The agent said its own clock: one resend with it.
    heard(engine, *answer.engine, now);
    if (!press_->resentForClock) {
      press_->resentForClock = true;
      goOn();
      return outcome;
    }
    answer.decoded.responses += " The request was sent again with the agent's own time and refused again.";
  } else if (answer.report == UsmReport::UnknownEngineId && answer.engine && !answer.engine->engineId.empty() &&
             !sameEngine && !press_->resentForEngine) {
    // The agent's engine is not the one kept for it (it was reinstalled, or another agent took
    // its address): the press asks again of the engine it names.
    press_->resentForEngine = true;
    heard(engine, *answer.engine, now);
    goOn();
    return outcome;
  } else if (answer.report == UsmReport::None && sameEngine) {
    // A signed answer: the agent's clock as it is now.
    heard(engine, *answer.engine, now);
  }
  const Decoded::Kind kind = answer.decoded.kind;
  // SNMPv3 access rules are per user and security level: say which were refused.
  constexpr std::int64_t kAuthorizationError = 16;
  if (kind == Decoded::Kind::AgentError && answer.decoded.errorStatus == kAuthorizationError) {
    const char* level = !settings_.auth ? "noAuthNoPriv" : settings_.priv ? "authPriv" : "authNoPriv";
    answer.decoded.responses += "The agent's access rules do not let user \"" + settings_.userName +
                                "\" read this object at security level " + level + ".\n";
  }
  if (kind == Decoded::Kind::Answer || kind == Decoded::Kind::AgentError) press_.reset();
  return outcome;
}

}  // namespace pellinor
