#include "exchange/exchange.h"

#include <algorithm>
#include <limits>

#include "mib/value_text.h"
#include "security/snmpv3_module.h"
#include "text/text_pieces.h"

namespace pellinor {
namespace {

// usmUserName is an SnmpAdminString of at most 32 octets (RFC 3414 5).
constexpr std::size_t kMaxUserName = 32;

Exchange::Verdict show(Decoded decoded) { return {Exchange::Verdict::Kind::Show, std::move(decoded)}; }

// For the responses box: a press under keys wiped since it started, or started under them.
std::string forgottenText() { return "The passphrases were forgotten: type them again in the SNMPv3 settings."; }

}  // namespace

// Engines are kept by the address as typed: a name and its address are asked as two agents.
std::string Exchange::engineKey(const Target& target) {
  std::string host = target.host;
  for (char& c : host)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return host + " port " + std::to_string(target.port);
}

namespace {

std::int32_t take(std::int32_t& counter) {
  const std::int32_t id = counter;
  counter = id == std::numeric_limits<std::int32_t>::max() ? 1 : id + 1;
  return id;
}

}  // namespace

std::int32_t Exchange::takeRequestId() { return take(nextRequestId_); }
std::int32_t Exchange::takeMsgId() { return take(nextMsgId_); }

Expected<Exchange::Started> Exchange::begin(const Target& target, const RequestPdu& pdu, const MibIndex* names,
                                            Clock::time_point now) {
  using Result = Expected<Started>;
  request_.reset();
  Request request{.target = target, .pdu = pdu};

  if (needsSnmpv3(target.version)) {
    if (!v3_) return Result::failure("SNMPv3 is not available.");
    const std::string user(trimSpaces(target.community));
    if (user.empty()) return Result::failure("Type the SNMPv3 user name into the User Name box.");
    if (user.size() > kMaxUserName)
      return Result::failure("An SNMPv3 user name is at most 32 octets long; " + quoted(user) + " is " +
                             std::to_string(user.size()) + ".");
    if (target.usm.forgotten()) return Result::failure(forgottenText());
    request.userName = user;
    request.engineKey = engineKey(target);
    // Silence under the engine kept for this agent: it may have come back as another engine,
    // which drops what was made for the old one without a report.
    if (engineInDoubt_.erase(request.engineKey)) v3_->forget(request.engineKey);
    // A new agent's engine is discovered first; the request follows the report.
    request.phase = v3_->engineId(request.engineKey).empty() ? Phase::Discovery : Phase::Request;
    request.discovered = request.phase == Phase::Discovery;
    if (request.phase == Phase::Discovery) {
      // Discovery carries no binding: an identifier that no request can carry is refused now,
      // before anything goes out, not after the agent's report.
      if (std::string refusal = pduRefusal(pdu); !refusal.empty()) return Result::failure(refusal);
    }
    const std::int32_t id = takeMsgId();
    Expected<Octets> built = request.phase == Phase::Discovery ? v3_->discovery(id)
                                                               : v3_->request(request.engineKey, request.userName, target.usm, pdu, id, now, std::nullopt);
    if (!built.ok()) return Result::failure(built.error());
    request.asked = PendingRequest{id, {}, pdu.tag, pdu.oid, kSnmpV3, pdu.moreOids()};
    request_ = std::move(request);
    return Started{std::move(built).value(), kSnmpV3, false};
  }

  std::uint8_t version = target.version;
  // SNMPv1 cannot carry a Counter64: such an object is asked the way it can be answered.
  bool raised = false;
  if (version == kSnmpV1 && names && pdu.tag != kGetBulkRequest && pdu.tag != kSetRequest) {
    for (std::size_t i = 0; i < pdu.objectCount() && !raised; ++i) {
      const MibIndex::Place place = names->locate(pdu.object(i));
      raised = place.object && place.object->type == MibType::Counter64;
    }
    if (raised) version = kSnmpV2c;
  }
  const std::int32_t id = nextRequestId_;
  Octets datagram;
  if (pdu.tag == kSetRequest) {
    // A value to write may be far longer than a question: the message goes as long as it is.
    Expected<Octets> message = communityMessage(target.community, pdu, id, version);
    if (!message.ok()) return Result::failure(message.error());
    datagram = std::move(message).value();
  } else {
    SendBuffer buffer;
    const EncodeResult encoded = snmpEncode(target.community, pdu, id, buffer, version);
    if (!encoded.ok()) return Result::failure(encoded.refusal);
    datagram.assign(buffer.begin(), buffer.end());
  }
  takeRequestId();
  request.raisedForCounter64 = raised;
  request.asked = PendingRequest{id, {}, pdu.tag, pdu.oid, version, pdu.moreOids()};
  request_ = std::move(request);
  return Started{std::move(datagram), version, raised};
}

bool Exchange::sent(const Peer& agent) {
  if (!request_) return false;
  request_->asked.agent = agent;
  request_->sent = true;
  const bool first = !request_->followUp;
  request_->followUp = false;
  return first;
}

Exchange::Verdict Exchange::arrived(Bytes datagram, const Peer& sender, const MibIndex& names, Clock::time_point now) {
  if (!waiting()) return {};
  if (request_->asked.version == kSnmpV3 && request_->target.usm.forgotten()) {
    // Nothing under wiped keys can be checked or sent: the request ends in words.
    request_.reset();
    return show(said(Decoded::Kind::Malformed, forgottenText()));
  }
  Verdict verdict = request_->asked.version == kSnmpV3 ? arrivedV3(datagram, sender, now)
                                                       : show(snmpParse(datagram, sender, request_->asked));
  if (verdict.kind == Verdict::Kind::Show && verdict.decoded.kind == Decoded::Kind::Dropped) return {};
  if (verdict.kind != Verdict::Kind::Show) return verdict;

  const Decoded& decoded = verdict.decoded;
  const PendingRequest& asked = request_->asked;
  if (meaningWanted_ && decoded.kind == Decoded::Kind::Answer) {
    const VarBind& first = decoded.bindings.front();
    verdict.meaning = answerMeaning(names, first.oid, first.value);
  } else if (meaningWanted_ && decoded.kind == Decoded::Kind::AgentError && !decoded.report) {
    verdict.meaning = errorMeaning(names, asked.oid, asked.pduTag == kGetNextRequest, decoded.errorStatus, decoded.exception);
  }
  if (!verdict.meaning.empty() && request_->raisedForCounter64)
    verdict.meaning += " (asked with SNMPv2c: SNMPv1 cannot carry a Counter64)";
  if (!verdict.meaning.empty() && request_->privacyOverride)
    verdict.meaning += std::string(" (answered with ") + privacyName(*request_->privacyOverride) +
                       ": choose it in the settings)";
  // A malformed datagram or one from elsewhere is said, but the request stays open: the agent's
  // real answer may still follow. After an answer or an agent's error, a duplicate must not
  // overwrite what the user types.
  if (decoded.kind == Decoded::Kind::Answer || decoded.kind == Decoded::Kind::AgentError) request_.reset();
  return verdict;
}

Exchange::Verdict Exchange::goOn(Clock::time_point now, V3Answer& answer) {
  Request& request = *request_;
  const std::int32_t id = takeMsgId();
  Expected<Octets> next =
      v3_->request(request.engineKey, request.userName, request.target.usm, request.pdu, id, now, request.privacyOverride);
  if (!next.ok()) {
    answer.decoded = said(Decoded::Kind::Malformed, "The request could not be built: " + next.error() + ".");
    return show(std::move(answer.decoded));
  }
  request.asked.requestId = id;
  request.followUp = true;
  return {Verdict::Kind::Send, {}, std::move(next).value()};
}

Exchange::Verdict Exchange::arrivedV3(Bytes datagram, const Peer& sender, Clock::time_point now) {
  Request& request = *request_;
  const std::string& key = request.engineKey;
  if (request.phase == Phase::Discovery) {
    V3Answer answer = v3_->open(key, request.userName, request.target.usm, datagram, sender, request.asked, true, std::nullopt);
    const Decoded::Kind kind = answer.decoded.kind;
    if (kind == Decoded::Kind::Dropped || kind == Decoded::Kind::OtherSender || kind == Decoded::Kind::Malformed)
      return show(std::move(answer.decoded));
    if (answer.report != UsmReport::None && answer.engine && !answer.engine->engineId.empty()) {
      v3_->heard(key, *answer.engine, now);
      request.phase = Phase::Request;
      return goOn(now, answer);
    }
    return show(said(Decoded::Kind::AgentError,
                     "The agent did not answer SNMPv3 engine discovery with its engine ID, so it cannot be asked "
                     "with SNMPv3."));
  }

  V3Answer answer =
      v3_->open(key, request.userName, request.target.usm, datagram, sender, request.asked, false, request.privacyOverride);
  const bool sameEngine = answer.engine && answer.engine->engineId == v3_->engineId(key);
  if (answer.report == UsmReport::NotInTimeWindow && sameEngine && !answer.authenticated) {
    // RFC 3414 3.2 takes an engine's clock from authenticated messages only: anyone can send
    // this, and a resend with its time would let them move ours.
    answer.decoded.reason += " The report came without authentication, so its clock was not taken.";
  } else if (answer.report == UsmReport::NotInTimeWindow && sameEngine) {
    // The agent said its own clock: one resend with it.
    v3_->heard(key, *answer.engine, now);
    if (!request.resentForClock) {
      request.resentForClock = true;
      return goOn(now, answer);
    }
    answer.decoded.reason += " The request was sent again with the agent's own time and refused again.";
  } else if (answer.report == UsmReport::UnknownEngineId && answer.engine && !answer.engine->engineId.empty() &&
             !sameEngine && !request.resentForEngine) {
    // The agent's engine is not the one kept for it (it was reinstalled, or another agent took
    // its address): the request is made again for the engine it names.
    request.resentForEngine = true;
    v3_->heard(key, *answer.engine, now);
    return goOn(now, answer);
  } else if (answer.report == UsmReport::None && sameEngine) {
    // A signed answer: the agent's clock as it is now.
    v3_->heard(key, *answer.engine, now);
  }
  const Decoded::Kind kind = answer.decoded.kind;
  if (kind == Decoded::Kind::Answer || (kind == Decoded::Kind::AgentError && !answer.decoded.report))
    noteAnswered();
  // SNMPv3 access rules are per user and security level: say which were refused.
  if (answer.decoded.kind == Decoded::Kind::AgentError && answer.decoded.errorStatus == kAuthorizationError) {
    const UsmCredentials& settings = request.target.usm;
    const char* level = !settings.auth ? "noAuthNoPriv" : settings.priv ? "authPriv" : "authNoPriv";
    answer.decoded.reason += "The agent's access rules do not let user \"" + request.userName +
                             "\" read this object at security level " + level + ".\n";
  }
  return show(std::move(answer.decoded));
}

Exchange::Silence Exchange::waitRanOut(Clock::time_point now) {
  if (!waiting()) return {};
  const PendingRequest& asked = request_->asked;
  if (asked.version == kSnmpV3) return silenceV3(now);
  std::string version;
  if (request_->raisedForCounter64)
    version = "SNMPv2c: it was asked with SNMPv2c, as SNMPv1 cannot carry a Counter64.";
  else if (asked.version == kSnmpV2c)
    version = "SNMPv2c, or choose SNMPv1 in the version list.";
  else
    version = "SNMPv1, or choose SNMPv2c in the version list.";
  return {Silence::Kind::Notice, {}, "Check the address and the community string, and that the agent accepts " + version};
}

// The very keys (the same holders) under the same protocols; the context name aside.
bool Exchange::sameCredentials(const AnsweredUnder& under, const UsmCredentials& usm) {
  return under.auth == usm.auth && under.priv == usm.priv && (!under.auth || under.authKey == usm.authKey) &&
         (!under.priv || under.privKey == usm.privKey);
}

void Exchange::noteAnswered() {
  const Request& request = *request_;
  const UsmCredentials& usm = request.target.usm;
  // An answer under the other key extension does not vouch for the credentials as they are.
  if (!request.privacyOverride) {
    std::vector<AnsweredUnder>& answered = heard_[request.engineKey].byUser[request.userName];
    // Keys that were forgotten tell nothing any more; the same credentials are kept once, as the latest.
    std::erase_if(answered, [&](const AnsweredUnder& under) {
      const bool wiped = (under.auth && (!under.authKey || under.authKey->empty())) ||
                         (under.priv && (!under.privKey || under.privKey->empty()));
      return wiped || (sameCredentials(under, usm) && under.contextName == usm.contextName);
    });
    answered.push_back({usm.auth, usm.authKey, usm.priv, usm.privKey, usm.contextName});
    // Only the latest tell what changed; a few earlier ones spare a user who switches back and forth.
    constexpr std::size_t kKeptAnswers = 8;
    if (answered.size() > kKeptAnswers) answered.erase(answered.begin());
  }
  // A late answer to a silent press: the engine kept is the agent's after all.
  engineInDoubt_.erase(request.engineKey);
}


bool Exchange::theseSettingsAnswered() const {
  const Request& request = *request_;
  const auto agent = heard_.find(request.engineKey);
  if (agent == heard_.end()) return false;
  const auto user = agent->second.byUser.find(request.userName);
  if (user == agent->second.byUser.end()) return false;
  const UsmCredentials& usm = request.target.usm;
  return std::ranges::any_of(user->second, [&](const AnsweredUnder& under) {
    return sameCredentials(under, usm) && under.contextName == usm.contextName;
  });
}

std::optional<std::string> Exchange::changedSinceLastAnswer() const {
  const Request& request = *request_;
  const auto agent = heard_.find(request.engineKey);
  if (agent == heard_.end()) return std::nullopt;
  const auto user = agent->second.byUser.find(request.userName);
  if (user == agent->second.byUser.end() || user->second.empty()) return std::nullopt;
  const AnsweredUnder& last = user->second.back();
  const UsmCredentials& usm = request.target.usm;
  // A passphrase typed again as it was is no change; one whose key went since cannot be told.
  const auto changedKey = [](const PassphraseKey& before, const PassphraseKey& now) {
    return before && now && before != now && !before->empty() && !now->empty() && !sameKey(*before, *now);
  };
  // A key of that answer wiped since ("Forget passphrases") leaves nothing to compare the typed
  // one with: unless something else can be named, the user is as good as never answered.
  const auto wiped = [](const PassphraseKey& key) { return !key || key->empty(); };
  const bool keysGone = (usm.auth && last.auth == usm.auth && wiped(last.authKey)) ||
                        (usm.priv && last.priv == usm.priv && wiped(last.privKey));
  std::vector<std::string> changes;
  if (last.auth != usm.auth)
    changes.emplace_back("the authentication protocol");
  else if (usm.auth && changedKey(last.authKey, usm.authKey))
    changes.emplace_back("the authentication passphrase");
  if (last.priv != usm.priv)
    changes.emplace_back("the privacy protocol");
  else if (usm.priv && changedKey(last.privKey, usm.privKey))
    changes.emplace_back("the privacy passphrase");
  if (last.contextName != usm.contextName) changes.emplace_back("the context name");
  if (changes.empty() && keysGone) return std::nullopt;
  std::string text;
  for (std::size_t i = 0; i < changes.size(); ++i)
    text += (i == 0 ? "" : i + 1 == changes.size() ? " and " : ", ") + changes[i];
  return text;
}

Exchange::Silence Exchange::silenceV3(Clock::time_point now) {
  Request& request = *request_;
  // Where the two AES key extensions make different keys, an agent set up with the other one
  // drops the request unread: it is tried once, unless these settings were answered before.
  // Never a Set: had the agent read the first, a second would write the value twice.
  if (request.phase == Phase::Request && !request.privacyOverride && !theseSettingsAnswered() &&
      request.pdu.tag != kSetRequest) {
    if (const std::optional<PrivProtocol> other = v3_->otherAesKeyExtension(request.target.usm)) {
      request.privacyOverride = other;
      const std::int32_t id = takeMsgId();
      Expected<Octets> retry =
          v3_->request(request.engineKey, request.userName, request.target.usm, request.pdu, id, now, other);
      if (retry.ok()) {
        request.asked.requestId = id;
        request.followUp = true;
        return {Silence::Kind::Retry, std::move(retry).value()};
      }
    }
  }
  if (request.phase == Phase::Request) engineInDoubt_.insert(request.engineKey);
  return {Silence::Kind::Notice, {}, adviceV3()};
}

std::string Exchange::adviceV3() const {
  const Request& request = *request_;
  if (request.target.usm.forgotten()) return forgottenText();
  const bool answeredBefore = theseSettingsAnswered();
  if (request.phase == Phase::Discovery) {
    if (answeredBefore)
      return "It did not answer SNMPv3 engine discovery, though these same settings got an answer from it earlier in "
             "this run: it is likely down or unreachable now.";
    return "It did not answer SNMPv3 engine discovery: check the address, and that the agent accepts SNMPv3.";
  }
  const UsmCredentials& settings = request.target.usm;
  // Only a discovery made by this press says that the agent is there and speaks SNMPv3 now.
  std::string advice = request.discovered ? "The agent answered engine discovery but not the request"
                                          : "The request went to the engine the agent named before";
  const std::string context = settings.contextName.empty() ? "none was given" : quoted(settings.contextName);
  std::string privacy;
  if (settings.priv) {
    privacy = privacyName(*settings.priv) + std::string(" was used");
    if (request.privacyOverride)
      privacy += std::string(", and ") + privacyName(*request.privacyOverride) + ", the other key extension, was tried too";
  }
  const std::string checkUser = "check that it accepts SNMPv3 user \"" + request.userName +
                                "\" at this security level, and the context name (" + context + ").";
  // An answer under other keys says only that those keys worked: what changed since is the suspect.
  const std::optional<std::string> changed = answeredBefore ? std::nullopt : changedSinceLastAnswer();
  if (answeredBefore) {
    advice += ". These same settings got an answer from it earlier in this run, so it is likely down or unreachable "
              "now, or it came back as another engine.";
  } else if (changed && !changed->empty()) {
    advice += std::string(request.discovered ? ", so the" : "; the") +
              " likeliest cause is what changed since it last answered user \"" + request.userName + "\": " + *changed;
    if (changed->find("privacy") != std::string::npos)
      advice += " (" + (privacy.empty() ? std::string("no privacy was used") : privacy) +
                "; an agent drops without a word what it cannot decrypt)";
    advice += ". Otherwise " + checkUser;
  } else if (settings.auth && settings.priv && !changed) {
    // Never answered this user: its privacy keys never proved themselves.
    advice += std::string(request.discovered ? ", so the" : "; the") +
              " likeliest cause is a wrong privacy passphrase or privacy protocol (" + privacy +
              "): an agent drops without a word what it cannot decrypt. A wrong context name (" + context +
              ") may also be why.";
  } else {
    advice += ": " + checkUser;
    if (request.privacyOverride) advice += " " + privacy + ".";
  }
  if (!request.discovered) advice += " Its engine ID is forgotten: the next press discovers it again.";
  return advice;
}

}  // namespace pellinor
