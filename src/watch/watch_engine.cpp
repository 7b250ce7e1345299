#include "watch/watch_engine.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "mib/answer_text.h"
#include "security/usm_credentials.h"

namespace pellinor {

namespace {

const Arcs kSysUpTime{1, 3, 6, 1, 2, 1, 1, 3, 0};
const Arcs kIfSpeed{1, 3, 6, 1, 2, 1, 2, 2, 1, 5};
const Arcs kIfHighSpeed{1, 3, 6, 1, 2, 1, 31, 1, 1, 1, 15};
// ifInOctets, ifOutOctets, ifHCInOctets, ifHCOutOctets: counted in octets, drawn in bits.
const std::array<Arcs, 4> kOctetColumns{Arcs{1, 3, 6, 1, 2, 1, 2, 2, 1, 10}, Arcs{1, 3, 6, 1, 2, 1, 2, 2, 1, 16},
                                        Arcs{1, 3, 6, 1, 2, 1, 31, 1, 1, 1, 6},
                                        Arcs{1, 3, 6, 1, 2, 1, 31, 1, 1, 1, 10}};
// An agent that refreshes its counters every few seconds shows one poll's change over several
// intervals, so a wrap is judged implausible only well above what the interface can carry. A
// genuine wrap taken for a reset costs one break in the line; the other way round, a spike.
constexpr double kSpeedMargin = 2.0;
constexpr std::uint64_t kIfSpeedCeiling = 0xFFFFFFFFu;  // ifSpeed's "at least this much"

bool startsWith(const Arcs& oid, const Arcs& prefix) {
  return oid.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), oid.begin());
}

// The interface whose octets the object counts, for an interface octet counter's instance.
std::optional<std::uint32_t> octetCounterInterface(const Arcs& oid) {
  for (const Arcs& column : kOctetColumns)
    if (oid.size() == column.size() + 1 && startsWith(oid, column)) return oid.back();
  return std::nullopt;
}

Arcs withArc(Arcs oid, std::uint32_t arc) {
  oid.push_back(arc);
  return oid;
}

LineUnit unitOf(ValueType type, const Arcs& oid) {
  if (isCounter(type)) return octetCounterInterface(oid) ? LineUnit::BitsPerSecond : LineUnit::PerSecond;
  return type == ValueType::TimeTicks ? LineUnit::Seconds : LineUnit::Plain;
}

// The type the MIB gives an object's instance; None where it does not know one.
ValueType mibValueType(const Arcs& oid, const MibIndex& names) {
  const MibIndex::Place place = names.locate(oid);
  if (!place.object || place.below.empty()) return ValueType::None;
  if (place.object->kind != MibKind::Scalar && place.object->kind != MibKind::Column) return ValueType::None;
  switch (place.object->type) {
    case MibType::None: return ValueType::None;
    case MibType::Counter32: return ValueType::Counter32;
    case MibType::Counter64: return ValueType::Counter64;
    case MibType::Gauge32:
    case MibType::Unsigned32: return ValueType::Gauge32;
    case MibType::Integer: return ValueType::Integer;
    case MibType::TimeTicks: return ValueType::TimeTicks;
    default: return ValueType::Other;
  }
}

std::vector<LineSpec> lineSpecs(const std::vector<WatchEngine::Object>& objects, const MibIndex& names) {
  std::vector<LineSpec> lines;
  for (const WatchEngine::Object& object : objects) {
    const ValueType type = mibValueType(object.oid, names);
    lines.push_back(LineSpec{.name = object.name, .unit = unitOf(type, object.oid)});
  }
  return lines;
}

// Rank of a MIB object as the example a refusal offers: a counter says most about a value over time.
int exampleRank(const MibObject& object) {
  switch (object.type) {
    case MibType::Counter32:
    case MibType::Counter64: return 0;
    case MibType::Gauge32:
    case MibType::Unsigned32: return 1;
    case MibType::TimeTicks: return 2;
    case MibType::Integer: return 3;
    default: return 4;
  }
}

// Why `oid` is no object to watch, or empty.
std::string objectRefusal(const Arcs& oid, const MibIndex& names) {
  const MibIndex::Place place = names.locate(oid);
  if (!place.object || !place.below.empty()) return {};
  const MibObject& node = *place.object;
  std::string what;
  switch (node.kind) {
    case MibKind::Table: what = " is a table"; break;
    case MibKind::Row: what = " is a table's row"; break;
    case MibKind::Node: what = " is a subtree"; break;
    default: return {};
  }
  // The object below it that a watch would most likely want: the first counter, else the first
  // gauge, and so on, in the MIB's order.
  const MibObject* example = nullptr;
  for (const MibObject* candidate : names.byDescriptor()) {
    if (candidate->kind != MibKind::Scalar && candidate->kind != MibKind::Column) continue;
    if (candidate->oid.size() <= node.oid.size() || !startsWith(candidate->oid, node.oid)) continue;
    if (!example || exampleRank(*candidate) < exampleRank(*example) ||
        (exampleRank(*candidate) == exampleRank(*example) && candidate->oid < example->oid))
      example = candidate;
  }
  std::string words = node.descriptor + what + ": walk it";
  if (example)
    words += ", or watch one of its objects, such as " + example->descriptor +
             (example->kind == MibKind::Scalar ? ".0" : ".1");
  return words;
}

}  // namespace

std::string WatchEngine::refusal(const std::vector<Arcs>& oids, const MibIndex& names) {
  if (oids.empty()) return "there is nothing to watch";
  // All in one request, so that every sample of a poll shares its moment and its sysUpTime.0.
  if (oids.size() > kMostObjects)
    return "a watch asks for at most " + std::to_string(kMostObjects) + " objects, and " + std::to_string(oids.size()) +
           " were chosen";
  for (const Arcs& oid : oids)
    if (std::string words = objectRefusal(oid, names); !words.empty()) return words;
  return {};
}

WatchEngine::WatchEngine(Target target, std::vector<Object> objects, const MibIndex& names, Snmpv3Module* v3,
                         std::int64_t originWallMs)
    : target_(std::move(target)),
      objects_(std::move(objects)),
      names_(names),
      originWallMs_(originWallMs),
      rates_(objects_.size()),
      store_(lineSpecs(objects_, names), static_cast<double>(originWallMs)),
      asked_(objects_.size(), true),
      unitDecided_(objects_.size(), false) {
  exchange_.setSnmpv3(v3);
  exchange_.setMeaningWanted(false);
  for (std::size_t line = 0; line < objects_.size(); ++line)
    unitDecided_[line] = mibValueType(objects_[line].oid, names_) != ValueType::None;
}

void WatchEngine::setInterval(std::chrono::seconds interval) { schedule_.setInterval(interval); }

Turn<WatchNews> WatchEngine::setInterval(std::chrono::seconds interval, Clock::time_point now) {
  schedule_.setInterval(interval);
  return advance(now);
}

std::chrono::seconds WatchEngine::interval() const {
  return std::chrono::duration_cast<std::chrono::seconds>(schedule_.interval());
}

Turn<WatchNews> WatchEngine::pause(Clock::time_point) {
  schedule_.pause();
  return Turn<WatchNews>{.wakeAt = nextWake(), .over = over_};
}

Turn<WatchNews> WatchEngine::resume(Clock::time_point now) {
  schedule_.resume();
  return advance(now);
}

bool WatchEngine::paused() const { return schedule_.paused(); }
const SampleStore& WatchEngine::store() const { return store_; }
const std::vector<WatchEngine::Object>& WatchEngine::objects() const { return objects_; }
const Target& WatchEngine::target() const { return target_; }
std::size_t WatchEngine::pollsSent() const { return pollsSent_; }
std::size_t WatchEngine::pollsAnswered() const { return pollsAnswered_; }
std::size_t WatchEngine::pollsUnanswered() const { return pollsUnanswered_; }
bool WatchEngine::lineAsked(std::size_t line) const { return line < asked_.size() && asked_[line]; }

bool WatchEngine::keysWiped() const { return target_.version == kSnmpV3 && target_.usm.forgotten(); }

bool WatchEngine::anyLineAsked() const { return std::find(asked_.begin(), asked_.end(), true) != asked_.end(); }

double WatchEngine::secondsSinceOrigin(Clock::time_point now) const {
  return std::chrono::duration<double>(now - origin_).count();
}

Turn<WatchNews> WatchEngine::passphrasesForgotten() {
  if (over_ || !keysWiped()) return Turn<WatchNews>{.wakeAt = nextWake(), .over = over_};
  return end(kPassphrasesForgotten, {});
}

Turn<WatchNews> WatchEngine::start(Clock::time_point now) {
  origin_ = now;
  std::vector<Arcs> oids;
  for (const Object& object : objects_) oids.push_back(object.oid);
  if (std::string why = refusal(oids, names_); !why.empty()) return end(std::move(why), {});
  if (keysWiped()) return end(kPassphrasesForgotten, {});
  // Each interface's speed once, for every octet counter of it that is watched.
  for (const Object& object : objects_) {
    const std::optional<std::uint32_t> ifIndex = octetCounterInterface(object.oid);
    if (!ifIndex) continue;
    const bool known =
        std::any_of(speedAsks_.begin(), speedAsks_.end(), [&](const SpeedAsk& ask) { return ask.ifIndex == *ifIndex; });
    if (known) continue;
    speedAsks_.push_back(SpeedAsk{*ifIndex, withArc(kIfHighSpeed, *ifIndex), true});
    speedAsks_.push_back(SpeedAsk{*ifIndex, withArc(kIfSpeed, *ifIndex), false});
  }
  if (!speedAsks_.empty()) return beginSpeeds(now, {});
  schedule_.start(now);
  return advance(now);
}

std::string WatchEngine::begin(const RequestPdu& pdu, Clock::time_point now, Turn<WatchNews>& turn) {
  Expected<Exchange::Started> started = exchange_.begin(target_, pdu, &names_, now);
  if (!started.ok()) return started.error();
  // The agent's name is looked up for the first datagram alone; the rest go where it went.
  const Destination to = agent_ ? Destination::known(*agent_) : Destination::typed(target_.host, target_.port);
  turn.send = Outgoing{std::move(started).value().datagram, to};
  return {};
}

Turn<WatchNews> WatchEngine::beginSpeeds(Clock::time_point now, Turn<WatchNews> turn) {
  std::vector<Arcs> oids;
  for (const SpeedAsk& ask : speedAsks_) oids.push_back(ask.oid);
  asking_ = Asking::Speeds;
  // Asked again without one the agent refused, the speeds still have the first one's wait.
  if (!speedsDeadline_)
    speedsDeadline_ = now + std::min<PollSchedule::Duration>(schedule_.interval(), PollSchedule::kLongestWait);
  // Whatever keeps the speeds from being asked will be said by the first poll.
  if (!begin(getRequestOf(std::move(oids)), now, turn).empty()) return speedsDone(now, std::move(turn));
  turn.wakeAt = nextWake();
  return turn;
}

Turn<WatchNews> WatchEngine::speedsDone(Clock::time_point now, Turn<WatchNews> turn) {
  exchange_.end();
  asking_ = Asking::Nothing;
  speedsDeadline_.reset();
  speedAsks_.clear();
  schedule_.start(now);
  return advance(now, std::move(turn));
}

Turn<WatchNews> WatchEngine::speedsAnswered(const Decoded& decoded, Clock::time_point now) {
  Turn<WatchNews> turn;
  if (decoded.kind == Decoded::Kind::AgentError && decoded.errorStatus != 0 && decoded.errorIndex >= 1 &&
      static_cast<std::size_t>(decoded.errorIndex) <= speedAsks_.size()) {
    // An SNMPv1 agent refuses the whole request for one object it lacks (ifHighSpeed, which only
    // IF-MIB agents have): the rest is asked again.
    speedAsks_.erase(speedAsks_.begin() + (decoded.errorIndex - 1));
    if (!speedAsks_.empty()) return beginSpeeds(now, std::move(turn));
    return speedsDone(now, std::move(turn));
  }
  const bool bound = decoded.kind == Decoded::Kind::Answer ||
                     (decoded.kind == Decoded::Kind::AgentError && decoded.errorStatus == 0 && !decoded.report);
  if (bound && decoded.bindings.size() == speedAsks_.size()) {
    // Per interface: ifHighSpeed where the agent has it and it is not 0, else ifSpeed below its ceiling.
    std::vector<std::pair<std::uint32_t, double>> speeds;
    for (std::size_t i = 0; i < speedAsks_.size(); ++i) {
      const SpeedAsk& ask = speedAsks_[i];
      const VarBind& binding = decoded.bindings[i];
      if (binding.value.kind != SnmpValue::Kind::Unsigned32) continue;
      const std::uint64_t value = binding.value.number;
      if (value == 0 || (!ask.high && value >= kIfSpeedCeiling)) continue;
      const bool known =
          std::any_of(speeds.begin(), speeds.end(), [&](const auto& s) { return s.first == ask.ifIndex; });
      if (known) continue;  // ifHighSpeed comes first and wins
      speeds.emplace_back(ask.ifIndex, static_cast<double>(value) * (ask.high ? 1e6 : 1.0));
    }
    for (const auto& [ifIndex, bitsPerSecond] : speeds) {
      for (std::size_t line = 0; line < objects_.size(); ++line) {
        if (octetCounterInterface(objects_[line].oid) != ifIndex) continue;
        store_.setLineSpeed(line, bitsPerSecond);
        rates_.setMostPerSecond(line, bitsPerSecond / 8 * kSpeedMargin);
        turn.results.push_back(WatchNews{.kind = WatchNews::Kind::LineSpeed, .line = line});
      }
    }
  }
  return speedsDone(now, std::move(turn));
}

Turn<WatchNews> WatchEngine::beginPoll(Clock::time_point now, Turn<WatchNews> turn, bool again) {
  if (keysWiped()) return end(kPassphrasesForgotten, std::move(turn));
  std::vector<Arcs> oids;
  bindingLines_.clear();
  if (upTimeAsked_) {
    oids.push_back(kSysUpTime);
    bindingLines_.push_back(kUpTime);
  }
  for (std::size_t line = 0; line < objects_.size(); ++line) {
    if (!asked_[line]) continue;
    oids.push_back(objects_[line].oid);
    bindingLines_.push_back(line);
  }
  if (std::string why = begin(getRequestOf(std::move(oids)), now, turn); !why.empty()) return end(why, std::move(turn));
  asking_ = Asking::Poll;
  if (!again) {
    pollSentAt_ = now;
    waitingTold_ = false;
    ++pollsSent_;
  }
  return turn;
}

Turn<WatchNews> WatchEngine::advance(Clock::time_point now, Turn<WatchNews> turn) {
  if (over_) {
    turn.over = true;
    return turn;
  }
  if (asking_ != Asking::Speeds) {
    const PollSchedule::Actions actions = schedule_.step(now);
    if (actions.gap && asking_ == Asking::Poll) {
      // The exchange's advice says what to check; under SNMPv3 it also notes that the agent's
      // engine may have changed, so that the next poll discovers it again. A watch does not try
      // the other AES key extension: the next poll comes soon enough.
      const Exchange::Silence silence = exchange_.waitRanOut(now);
      exchange_.end();
      asking_ = Asking::Nothing;
      recordGap(now);
      std::string why = silence.kind == Exchange::Silence::Kind::Notice ? silence.advice : std::string();
      turn.results.push_back(WatchNews{.kind = WatchNews::Kind::Gap, .why = std::move(why), .since = pollSentAt_});
    }
    if (actions.send) {
      turn = beginPoll(now, std::move(turn), false);
      if (over_) return turn;
    }
    if (asking_ == Asking::Poll && !waitingTold_ && !schedule_.paused() && now >= pollSentAt_ + schedule_.interval()) {
      waitingTold_ = true;
      turn.results.push_back(WatchNews{.kind = WatchNews::Kind::Waiting, .since = pollSentAt_});
    }
  }
  turn.wakeAt = nextWake();
  return turn;
}

std::optional<EngineClock::time_point> WatchEngine::nextWake() const {
  if (over_) return std::nullopt;
  if (asking_ == Asking::Speeds) return speedsDeadline_;
  std::optional<Clock::time_point> at = schedule_.wakeAt();
  // The moment the next poll is due while this one is still out is worth saying.
  if (asking_ == Asking::Poll && !waitingTold_ && !schedule_.paused()) {
    const Clock::time_point due = pollSentAt_ + schedule_.interval();
    if (!at || due < *at) at = due;
  }
  return at;
}

void WatchEngine::recordGap(Clock::time_point now) {
  ++pollsUnanswered_;
  for (std::size_t line = 0; line < objects_.size(); ++line)
    if (asked_[line]) rates_.gap(line);
  const double t = secondsSinceOrigin(now);
  store_.addGap(t, originWallMs_ + static_cast<std::int64_t>(std::llround(t * 1000)));
}

void WatchEngine::stopLine(std::size_t line, std::string why, Turn<WatchNews>& turn) {
  asked_[line] = false;
  turn.results.push_back(WatchNews{.kind = WatchNews::Kind::LineStopped, .line = line, .why = std::move(why)});
}

void WatchEngine::decideUnit(std::size_t line, ValueType type) {
  if (unitDecided_[line]) return;
  unitDecided_[line] = true;
  store_.setLineUnit(line, unitOf(type, objects_[line].oid));
}

Turn<WatchNews> WatchEngine::end(std::string why, Turn<WatchNews> turn) {
  over_ = true;
  exchange_.end();
  asking_ = Asking::Nothing;
  turn.over = true;
  turn.wakeAt.reset();
  turn.results.push_back(WatchNews{.kind = WatchNews::Kind::Ended, .why = std::move(why)});
  return turn;
}

Turn<WatchNews> WatchEngine::pollFailed(std::string why, Clock::time_point now, Turn<WatchNews> turn) {
  exchange_.end();
  asking_ = Asking::Nothing;
  schedule_.answered();
  recordGap(now);
  turn.results.push_back(WatchNews{.kind = WatchNews::Kind::Gap, .why = std::move(why), .since = pollSentAt_});
  return advance(now, std::move(turn));
}

Turn<WatchNews> WatchEngine::polled(const Decoded& decoded, Clock::time_point now) {
  Turn<WatchNews> turn;
  if (decoded.kind == Decoded::Kind::AgentError && decoded.errorStatus != 0) {
    const std::int64_t index = decoded.errorIndex;
    if (index < 1 || static_cast<std::size_t>(index) > bindingLines_.size()) {
      // About the request as a whole (genErr, tooBig): this poll is lost, the next may fare better.
      return pollFailed(errorStatusWords(decoded.errorStatus, index, decoded.askedOid, false), now, std::move(turn));
    }
    const std::size_t line = bindingLines_[static_cast<std::size_t>(index - 1)];
    if (line == kUpTime) {
      // Without the agent's clock the arrival times stand in.
      upTimeAsked_ = false;
    } else {
      stopLine(line, errorStatusWords(decoded.errorStatus, index, objects_[line].oid, false), turn);
      if (!anyLineAsked()) return end("the agent answers none of the objects watched", std::move(turn));
    }
    if (schedule_.paused()) {
      // Paused since the poll went out: nothing more is sent, and the rest waits for the first
      // poll after Resume.
      exchange_.end();
      asking_ = Asking::Nothing;
      schedule_.answered();
      turn.wakeAt = nextWake();
      return turn;
    }
    // The rest is asked again at once, within the same poll's wait.
    turn = beginPoll(now, std::move(turn), true);
    turn.wakeAt = nextWake();
    return turn;
  }
  const bool bound = decoded.kind == Decoded::Kind::Answer ||
                     (decoded.kind == Decoded::Kind::AgentError && !decoded.report && !decoded.bindings.empty());
  if (!bound) {
    std::string why = decoded.reason.empty() ? responsesText(decoded) : decoded.reason;
    return pollFailed(std::move(why), now, std::move(turn));
  }
  if (decoded.bindings.size() != bindingLines_.size()) {
    return pollFailed("the answer holds " + std::to_string(decoded.bindings.size()) + " variable bindings for the " +
                          std::to_string(bindingLines_.size()) + " objects asked",
                      now, std::move(turn));
  }
  exchange_.end();
  asking_ = Asking::Nothing;
  schedule_.answered();
  ++pollsAnswered_;

  // sysUpTime.0 first; an agent without it is timed by arrival (its clock seen as standing still).
  std::uint32_t upTime = 0;
  for (std::size_t i = 0; i < bindingLines_.size(); ++i) {
    if (bindingLines_[i] != kUpTime || decoded.bindings[i].value.kind != SnmpValue::Kind::TimeTicks) continue;
    upTime = static_cast<std::uint32_t>(decoded.bindings[i].value.number);
  }
  const double t = secondsSinceOrigin(now);
  std::vector<PolledValue> values(objects_.size());
  std::vector<RatePoint> points(objects_.size());
  for (std::size_t i = 0; i < bindingLines_.size(); ++i) {
    const std::size_t line = bindingLines_[i];
    if (line == kUpTime) continue;
    const VarBind& binding = decoded.bindings[i];
    if (const Exception exception = exceptionOf(binding.value); exception != Exception::None) {
      stopLine(line, exceptionWords(exception), turn);
      continue;
    }
    PolledValue value{.type = valueTypeOf(binding.value),
                      .unsignedValue = binding.value.number,
                      .signedValue = binding.value.integer};
    // A value that did not decode is kept whole, as any other value that draws nothing.
    if (value.type == ValueType::Other) value.other = &binding.value;
    decideUnit(line, value.type);
    points[line] = rates_.feed(line, Reading{.upTime = upTime,
                                             .arrival = t,
                                             .type = value.type,
                                             .unsignedValue = value.unsignedValue,
                                             .signedValue = value.signedValue});
    values[line] = value;
  }
  store_.addPoll(t, originWallMs_ + static_cast<std::int64_t>(std::llround(t * 1000)), values, points);
  turn.results.push_back(WatchNews{.kind = WatchNews::Kind::Polled, .since = pollSentAt_});
  if (!anyLineAsked()) return end("the agent answers none of the objects watched", std::move(turn));
  return advance(now, std::move(turn));
}

Turn<WatchNews> WatchEngine::sent(const Peer& agent, Clock::time_point) {
  if (over_) return Turn<WatchNews>{.over = true};
  if (!agent_) agent_ = agent;
  exchange_.sent(agent);
  return Turn<WatchNews>{.wakeAt = nextWake()};
}

Turn<WatchNews> WatchEngine::sendFailed(const std::string& why, Clock::time_point now) {
  if (over_) return Turn<WatchNews>{.over = true};
  // Nothing ever reached an address: the agent's name cannot be found (or none was given), which
  // waiting will not mend.
  if (!agent_) return end(why, {});
  if (asking_ == Asking::Speeds) return speedsDone(now, {});
  if (asking_ == Asking::Poll) return pollFailed(why, now, {});
  return Turn<WatchNews>{.wakeAt = nextWake()};
}

Turn<WatchNews> WatchEngine::arrived(Bytes datagram, const Peer& sender, Clock::time_point now) {
  if (over_) return Turn<WatchNews>{.over = true};
  if (keysWiped()) return end(kPassphrasesForgotten, {});
  Exchange::Verdict verdict = exchange_.arrived(datagram, sender, names_, now);
  switch (verdict.kind) {
    case Exchange::Verdict::Kind::Ignore: return Turn<WatchNews>{.wakeAt = nextWake()};
    case Exchange::Verdict::Kind::Send:
      return Turn<WatchNews>{.send = Outgoing{std::move(verdict.datagram), Destination::known(exchange_.askedAgent())},
                             .wakeAt = nextWake()};
    case Exchange::Verdict::Kind::Show: break;
  }
  const Decoded::Kind kind = verdict.decoded.kind;
  // Another sender's answer or an unreadable datagram leaves the request open for the real one.
  if (kind == Decoded::Kind::OtherSender || kind == Decoded::Kind::Malformed || kind == Decoded::Kind::Dropped)
    return Turn<WatchNews>{.wakeAt = nextWake()};
  if (asking_ == Asking::Speeds) return speedsAnswered(verdict.decoded, now);
  if (asking_ == Asking::Poll) return polled(verdict.decoded, now);
  return Turn<WatchNews>{.wakeAt = nextWake()};
}

Turn<WatchNews> WatchEngine::wake(Clock::time_point now) {
  if (asking_ == Asking::Speeds) {
    if (speedsDeadline_ && now >= *speedsDeadline_) return speedsDone(now, {});
    return Turn<WatchNews>{.wakeAt = nextWake(), .over = over_};
  }
  return advance(now);
}

}  // namespace pellinor
