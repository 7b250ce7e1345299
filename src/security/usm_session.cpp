/*
 * Remembers what each agent last said of its engine, with the keys localized to that engine, and
 * builds and opens SNMPv3 messages from both. A request goes through userFor, which finds or makes
 * the localized keys, then estimated, which moves the engine's clock on, and ends in
 * buildV3Request; opening an answer takes the same userFor step before the datagram is parsed.
 * Nothing heard in an answer is stored by open: the caller passes it to heard, and must do so
 * after discovery and before a request, because keys are localized to the engine ID stored here.
 * Passphrase keys are shared with their holders and tracked through weak pointers.
 */
#include "security/usm_session.h"

#include <algorithm>

#include "text/text_pieces.h"

namespace pellinor {
namespace {

// The top of snmpEngineTime's range in RFC 3414, 2^31 - 1; an estimate stops here.
constexpr std::uint32_t kMaxEngineTime = 2147483647;

}  // namespace

std::string otherEngineText(Bytes keptFor, Bytes now) {
  const auto hex = [](Bytes octets) {
    return octets.empty() ? std::string("none") : hexDigits(Octets(octets.begin(), octets.end()));
  };
  return "the keys kept for this agent were made for its engine " + hex(keptFor) + ", but it now answers as engine " +
         hex(now) + " (it was replaced, or its engine ID was reset): type the passphrases again in the SNMPv3 settings";
}

PassphraseKey UsmSession::passphraseKey(AuthProtocol protocol, std::string_view passphrase) {
  // Holders that went are no longer worth a place.
  std::erase_if(issued_, [](const std::weak_ptr<Secret>& held) { return held.expired(); });
  auto key = std::make_shared<Secret>(passwordToKey(protocol, passphrase));
  // Only a weak pointer stays here, so the key lives as long as its holders, yet can still be
  // wiped while they have it.
  issued_.push_back(key);
  return key;
}

PassphraseKey UsmSession::adoptKey(Secret key) {
  std::erase_if(issued_, [](const std::weak_ptr<Secret>& held) { return held.expired(); });
  auto held = std::make_shared<Secret>(std::move(key));
  issued_.push_back(held);
  return held;
}

std::optional<LocalizedKeys> UsmSession::localizedKeys(const std::string& agent,
                                                       const UsmCredentials& credentials) const {
  // A lookup that adds no entry, unlike the operator[] in request and open.
  const auto found = engines_.find(agent);
  if (found == engines_.end() || found->second.state.engineId.empty() || credentials.forgotten()) return std::nullopt;
  const Octets& engineId = found->second.state.engineId;
  LocalizedKeys keys{.engineId = engineId, .authKey = {}, .privKey = {}};
  if (!credentials.localizedTo.empty()) {
    // Kept keys are already this engine's, or no one's here.
    if (credentials.localizedTo != engineId) return std::nullopt;
    if (credentials.auth) keys.authKey = *credentials.authKey;
    if (credentials.auth && credentials.priv) keys.privKey = *credentials.privKey;
    return keys;
  }
  if (credentials.auth) keys.authKey = localizeKey(*credentials.auth, *credentials.authKey, engineId);
  // Both keys are localized with the authentication protocol. The privacy key is returned before
  // privacyKey extends it for a cipher; userFor does that when the kept key is used.
  if (credentials.auth && credentials.priv)
    keys.privKey = localizeKey(*credentials.auth, *credentials.privKey, engineId);
  return keys;
}

void UsmSession::forgetPassphrases() {
  // Clearing the shared Secret itself reaches every holder; dropping the pointers alone would
  // leave their keys intact.
  for (const std::weak_ptr<Secret>& held : issued_)
    if (const PassphraseKey key = held.lock()) key->clear();
  issued_.clear();
  // Localized keys are separate values that the loop above does not reach. The engines' state
  // stays, so their IDs and clocks are still known.
  for (auto& [agent, engine] : engines_) engine.users.clear();
}

const Octets& UsmSession::engineId(const std::string& agent) const {
  // Gives the returned reference something to refer to when the agent is unknown. Otherwise it
  // refers into engines_ and ends when forget erases the entry.
  static const Octets kNone;
  const auto found = engines_.find(agent);
  return found == engines_.end() ? kNone : found->second.state.engineId;
}

EngineState UsmSession::estimated(const Engine& engine, Clock::time_point now) const {
  EngineState state = engine.state;
  // Whole seconds, rounded down: a time of 100 heard 2.9 seconds ago becomes 102. A negative span
  // is skipped below, since cast to unsigned it would be huge.
  const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - engine.heardAt).count();
  if (elapsed > 0) {
    // Added in 64 bits, so that a long silence cannot wrap before the limit is applied: 2147483640
    // plus 10 gives 2147483647. The boots count is left as heard.
    const std::uint64_t time = std::uint64_t{state.time} + static_cast<std::uint64_t>(elapsed);
    state.time = static_cast<std::uint32_t>(std::min<std::uint64_t>(time, kMaxEngineTime));
  }
  return state;
}

void UsmSession::heard(const std::string& agent, const EngineState& state, Clock::time_point now) {
  Engine& engine = engines_[agent];
  // Keys are localized to one engine: another engine at this address needs them made again.
  if (state.engineId != engine.state.engineId) engine.users.clear();
  engine.state = state;
  engine.heardAt = now;
}

// The pointer refers into engine.users and holds only until that vector next changes. Null means
// either forgotten passphrases or keys kept for another engine; request tells the two apart.
const UsmUser* UsmSession::userFor(Engine& engine, const std::string& userName, const UsmCredentials& credentials,
                                   std::optional<PrivProtocol> privacy) {
  if (credentials.forgotten()) return nullptr;
  const std::optional<AuthProtocol> auth = credentials.auth;
  // USM has no privacy without authentication, so without auth even a given `privacy` is ignored.
  const std::optional<PrivProtocol> priv = auth ? (privacy ? privacy : credentials.priv) : std::nullopt;
  const std::weak_ptr<Secret> authFrom = auth ? credentials.authKey : nullptr;
  const std::weak_ptr<Secret> privFrom = priv ? credentials.privKey : nullptr;
  // A key whose passphrase key went (or was replaced) is never used again: drop it.
  std::erase_if(engine.users, [](const Localized& made) {
    // An unused key's weak pointer is empty and so counts as expired; without the auth and priv
    // tests, a noAuthNoPriv entry would be dropped on each call.
    return (made.auth && made.authFrom.expired()) || (made.priv && made.privFrom.expired());
  });
  for (const Localized& made : engine.users)
    if (made.userName == userName && made.auth == auth && made.priv == priv && sameHolder(made.authFrom, authFrom) &&
        sameHolder(made.privFrom, privFrom))
      return &made.user;

  Localized made{.userName = userName, .auth = auth, .priv = priv, .authFrom = authFrom, .privFrom = privFrom, .user = {}};
  made.user.name = userName;
  made.user.auth = auth;
  made.user.priv = priv;
  const Octets& engineId = engine.state.engineId;
  // Kept keys are localized already, and localizing them again would give different keys. The
  // privacy key still goes through privacyKey either way.
  const bool kept = !credentials.localizedTo.empty();
  // Keys kept for one engine open no other: the agent behind the address is not the one they
  // were made for.
  if (kept && credentials.localizedTo != engineId) return nullptr;
  if (auth) made.user.authKey = kept ? *credentials.authKey : localizeKey(*auth, *credentials.authKey, engineId);
  // The privacy passphrase's key does not depend on the privacy protocol, so another protocol
  // needs no passphrase typed again.
  if (priv)
    made.user.privKey = privacyKey(
        *auth, *priv, kept ? *credentials.privKey : localizeKey(*auth, *credentials.privKey, engineId), engineId);
  engine.users.push_back(std::move(made));
  return &engine.users.back().user;
}

Expected<Octets> UsmSession::discovery(std::int32_t msgId) const {
  // One number serves as msgID and request-id, because snmpV3Parse compares the message's msgID
  // with the pending request's requestId.
  return buildV3Request({.msgId = msgId, .requestId = msgId, .pdu = {}, .contextName = "", .salt = 0}, {}, {}, true);
}

Expected<Octets> UsmSession::request(const std::string& agent, const std::string& userName,
                                     const UsmCredentials& credentials, const RequestPdu& pdu, std::int32_t msgId,
                                     Clock::time_point now, std::optional<PrivProtocol> privacy) {
  Engine& engine = engines_[agent];
  const UsmUser* user = userFor(engine, userName, credentials, privacy);
  // Forgotten passphrases are tested first: userFor returns null for them too, and the engine text
  // would then blame the wrong cause.
  if (!user && credentials.forgotten()) return Expected<Octets>::failure(kPassphrasesForgotten);
  if (!user) return Expected<Octets>::failure(otherEngineText(credentials.localizedTo, engine.state.engineId));
  return buildV3Request({.msgId = msgId, .requestId = msgId, .pdu = pdu, .contextName = credentials.contextName, .salt = salt_++},
                        estimated(engine, now), *user, false);
}

V3Answer UsmSession::open(const std::string& agent, const std::string& userName, const UsmCredentials& credentials,
                          Bytes datagram, const Peer& sender, const PendingRequest& asked, bool discovery,
                          std::optional<PrivProtocol> privacy) {
  // Discovery asks in nobody's name: its report is unprotected and is read as such.
  if (discovery) return snmpV3Parse(datagram, sender, std::optional(asked), UsmUser{});
  // Needs the credentials and `privacy` the request was made with, or the answer is checked under
  // other keys.
  const UsmUser* user = userFor(engines_[agent], userName, credentials, privacy);
  // Under keys that were wiped nothing can be checked, so nothing is believed.
  if (!user) return V3Answer{};
  return snmpV3Parse(datagram, sender, std::optional(asked), *user);
}

}  // namespace pellinor
