// One request to one agent and everything it takes, in every version: the request-id and msgID
// counters, what is in flight and which answer may be shown, the Counter64 switch to SNMPv2c,
// SNMPv3's steps (discovery, the request, one resend on a stale clock or a changed engine, one try
// of the other AES key extension after silence) through the SNMPv3 module, the judging of each
// datagram, and what the no-answer notice should say from what each agent answered in this run.
// Plain C++: the window (or a walk) does the sending, the waiting and the showing.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ber/oid.h"
#include "mib/mib_index.h"
#include "request/snmp_request.h"
#include "response/snmp_response.h"
#include "security/usm_credentials.h"

namespace pellinor {

class Snmpv3Module;
struct V3Answer;

// Where a request goes and in whose name.
struct Target {
  std::string host;  // as typed: an address, or a name to look up
  std::uint16_t port = kAgentPort;
  std::uint8_t version = kSnmpV1;  // as chosen
  std::string community;           // SNMPv1 and SNMPv2c; under SNMPv3 the user name
  UsmCredentials usm{};            // SNMPv3: the settings taken when the press or the walk started
};

class Exchange {
 public:
  using Clock = std::chrono::steady_clock;

  // What the SNMPv3 module keeps the target's engine under.
  static std::string engineKey(const Target& target);
  // Whether asking in `version` needs the SNMPv3 module, which the window loads on first use.
  static bool needsSnmpv3(std::uint8_t version) { return version == kSnmpV3; }
  // A walk reads the bindings and shows no meaning line: it spares the exchange rendering one.
  void setMeaningWanted(bool wanted) { meaningWanted_ = wanted; }
  // The module, once loaded; it outlives the exchange.
  void setSnmpv3(Snmpv3Module* module) { v3_ = module; }

  struct Started {
    Octets datagram;  // to the target's host and port
    std::uint8_t version = kSnmpV1;  // the version it is asked in
    bool raisedForCounter64 = false;
  };
  // A new request; whatever was asked before is over, and its late answers are ignored. `names`,
  // when given, tells a Counter64 object, which SNMPv1 cannot carry and is asked in SNMPv2c.
  // The first datagram, or why none can be sent (for the responses box).
  Expected<Started> begin(const Target& target, const RequestPdu& pdu, const MibIndex* names, Clock::time_point now);

  // A datagram of this request went out to `agent` (the target's address, looked up). True for
  // the first, whose no-answer wait starts now; false for one the exchange went on with.
  bool sent(const Peer& agent);

  struct Verdict {
    enum class Kind {
      Ignore,  // nothing of it may show, and the wait goes on
      Show,    // `decoded` says what; an Answer or an agent's error ends the request
      Send,    // the request goes on with `datagram` to the agent asked; nothing shows yet
    };
    Kind kind = Kind::Ignore;
    Decoded decoded{};
    Octets datagram{};
    // The meaning line for an Answer or an agent's error about the object asked.
    std::string meaning{};
  };
  // One datagram that reached our port.
  Verdict arrived(Bytes datagram, const Peer& sender, const MibIndex& names, Clock::time_point now);

  struct Silence {
    enum class Kind {
      Closed,  // no request is open: nothing to say
      Retry,   // the request goes on with `datagram` to the agent asked, under a new wait
      Notice,  // `advice` ends the notice; the request stays open for a late answer
    };
    Kind kind = Kind::Closed;
    Octets datagram{};
    std::string advice{};
  };
  // The wait ran out with no answer. Under SNMPv3 an AES-192 or AES-256 request may be tried
  // once more with the other key extension; otherwise the notice's advice.
  Silence waitRanOut(Clock::time_point now);

  // The request is over: nothing more of it shows.
  void end() { request_.reset(); }

  // What is open: its target, where it went, and what it asked.
  bool waiting() const { return request_ && request_->sent; }
  const Target& target() const { return request_->target; }
  const Peer& askedAgent() const { return request_->asked.agent; }
  const PendingRequest& asked() const { return request_->asked; }
  // Whether the request was sent again after a wait ran out (SNMPv3's other AES key extension).
  bool retried() const { return request_ && request_->privacyOverride.has_value(); }
  // Whether the request under way is still at SNMPv3's engine discovery.
  bool discovering() const { return request_ && request_->asked.version == kSnmpV3 && request_->phase == Phase::Discovery; }

 private:
  enum class Phase { Discovery, Request };
  struct Request {
    Target target;
    RequestPdu pdu;
    bool raisedForCounter64 = false;
    PendingRequest asked{};  // its agent is known once sent
    bool sent = false;
    bool followUp = false;  // the datagram going out continues the request
    // SNMPv3
    std::string userName{};
    std::string engineKey{};
    Phase phase = Phase::Request;
    bool resentForClock = false;
    bool resentForEngine = false;
    bool discovered = false;  // this press made the discovery (the engine was not known)
    // The other AES key extension, tried after the settings' one went unanswered.
    std::optional<PrivProtocol> privacyOverride{};
  };
  // What an answer came under: the credentials' protocols, passphrase keys and context name. The
  // keys are held (in their own wiped pages, and wiped by "Forget passphrases" like every other),
  // so that a key typed anew can be told from the one that worked.
  struct AnsweredUnder {
    std::optional<AuthProtocol> auth;
    PassphraseKey authKey;
    std::optional<PrivProtocol> priv;
    PassphraseKey privKey;
    std::string contextName;
  };
  // What an agent (by engine key) answered during this run: by user name, each answer's
  // credentials, the latest last.
  struct Heard {
    std::map<std::string, std::vector<AnsweredUnder>> byUser;
  };

  std::int32_t takeRequestId();
  std::int32_t takeMsgId();
  Verdict arrivedV3(Bytes datagram, const Peer& sender, Clock::time_point now);
  Verdict goOn(Clock::time_point now, V3Answer& answer);
  Silence silenceV3(Clock::time_point now);
  std::string adviceV3() const;
  // Whether the request's own credentials got an answer from its agent.
  bool theseSettingsAnswered() const;
  // What differs between the request's credentials and those of its user's latest answer from its
  // agent, in words ("the privacy passphrase"); empty when nothing that can be told changed, and
  // nothing when that user was never answered there, or when that answer's keys were wiped since
  // and nothing else can be named.
  std::optional<std::string> changedSinceLastAnswer() const;
  static bool sameCredentials(const AnsweredUnder& under, const UsmCredentials& usm);
  void noteAnswered();

  Snmpv3Module* v3_ = nullptr;
  bool meaningWanted_ = true;
  std::optional<Request> request_;
  std::map<std::string, Heard> heard_;
  // Agents whose engine, as kept, got a request no answer: the next press discovers it again. Not
  // forgotten at once, so that a late answer to the silent press can still be opened.
  std::set<std::string> engineInDoubt_;
  std::int32_t nextRequestId_ = 1;
  std::int32_t nextMsgId_ = 1;
};

}  // namespace pellinor
