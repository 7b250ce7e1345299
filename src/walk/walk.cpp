#include "walk/walk.h"

#include <algorithm>

#include "mib/answer_text.h"

namespace pellinor {
namespace {

// An agent's text for the status line: one line, without the responses box's line end.
std::string oneLine(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  std::replace(text.begin(), text.end(), '\n', ' ');
  std::replace(text.begin(), text.end(), '\r', ' ');
  return text;
}

}  // namespace

bool isUnder(const Arcs& oid, const Arcs& root) {
  return oid.size() >= root.size() && std::equal(root.begin(), root.end(), oid.begin());
}

Walk::Walk(Target target, Arcs root, Snmpv3Module* v3)
    : target_(std::move(target)), root_(std::move(root)), last_(root_), bulk_(target_.version != kSnmpV1) {
  exchange_.setSnmpv3(v3);
  exchange_.setMeaningWanted(false);
}

Walk::Step Walk::finish(Step step, End end, std::string reason) {
  exchange_.end();
  over_ = true;
  step.send.reset();
  step.end = end;
  step.reason = std::move(reason);
  return step;
}

Walk::Step Walk::start(Clock::time_point now) { return request(now); }

Walk::Step Walk::passphrasesForgotten() {
  if (over_ || !keysWiped()) return {};
  return finish({}, End::Ended, kPassphrasesForgotten);
}

Walk::Step Walk::request(Clock::time_point now) {
  const RequestPdu pdu{askingRoot_ ? kGetRequest : bulk_ ? kGetBulkRequest : kGetNextRequest,
                       askingRoot_ ? root_ : last_, bulk_ ? repetitions_ : 0};
  if (keysWiped()) return finish({}, End::Ended, kPassphrasesForgotten);
  // No MIB index given: a walk never changes version for a Counter64, which SNMPv1's GetNext
  // passes over.
  Expected<Exchange::Started> started = exchange_.begin(target_, pdu, nullptr, now);
  if (!started.ok()) return finish({}, End::Ended, started.error());
  ++requests_;
  return Step{.send = std::move(started).value().datagram};
}

Walk::Step Walk::arrived(Bytes datagram, const Peer& sender, const MibIndex& names, Clock::time_point now) {
  if (over_) return {};
  if (keysWiped()) return finish({}, End::Ended, kPassphrasesForgotten);
  Exchange::Verdict verdict = exchange_.arrived(datagram, sender, names, now);
  switch (verdict.kind) {
    case Exchange::Verdict::Kind::Ignore:
      return {};
    case Exchange::Verdict::Kind::Send:
      // SNMPv3 goes on within the same request (after discovery, or with the agent's clock).
      return Step{.send = std::move(verdict.datagram), .toAsked = true};
    case Exchange::Verdict::Kind::Show:
      break;
  }
  // From elsewhere nothing is believed; the agent asked may still answer.
  if (verdict.decoded.kind == Decoded::Kind::OtherSender) return {};
  retries_ = 0;
  return answered(std::move(verdict.decoded), now);
}

Walk::Step Walk::answered(Decoded decoded, Clock::time_point now) {
  if (decoded.kind == Decoded::Kind::Malformed) return finish({}, End::Ended, oneLine(responsesText(decoded)));

  if (askingRoot_) {
    // The single object under its own name: a row if it exists, and the walk is done either way,
    // unless the agent refused the Get (genErr, authorizationError ...), which it must be told.
    // An absent object comes back as noSuchName (SNMPv1) or as an exception in its value's place.
    const bool absent = decoded.errorStatus == kNoSuchName || decoded.errorStatus == kNoError;
    if (decoded.kind == Decoded::Kind::AgentError && !absent) return finish({}, End::Ended, oneLine(responsesText(decoded)));
    Step step;
    if (decoded.kind == Decoded::Kind::Answer) {
      step.rows.push_back(std::move(decoded.bindings.front()));
      ++found_;
    }
    return finish(std::move(step), End::Done);
  }

  if (decoded.kind == Decoded::Kind::AgentError) {
    if (decoded.errorStatus == kTooBig && bulk_ && repetitions_ > 1) {
      ceiling_ = std::max(1, repetitions_ - 1);
      repetitions_ = std::max(1, repetitions_ / 2);
      return request(now);
    }
    // The end of the agent's view: noSuchName to SNMPv1's GetNext, endOfMibView first thing.
    const bool endOfView = (!bulk_ && decoded.errorStatus == kNoSuchName) || decoded.exception == Exception::EndOfMibView;
    if (!endOfView) return finish({}, End::Ended, oneLine(responsesText(decoded)));
    if (found_ == 0) {
      askingRoot_ = true;
      return request(now);
    }
    return finish({}, End::Done);
  }

  Step step;
  step.rows.reserve(decoded.bindings.size());
  for (VarBind& binding : decoded.bindings) {
    if (binding.value.kind == SnmpValue::Kind::EndOfMibView || !isUnder(binding.oid, root_)) {
      if (found_ == 0) {
        // Nothing under the identifier: it may be an object itself (sysDescr.0), asked with a Get.
        askingRoot_ = true;
        return request(now);
      }
      return finish(std::move(step), End::Done);
    }
    // An agent that answers an identifier not after the one asked would be walked forever.
    if (!std::lexicographical_compare(last_.begin(), last_.end(), binding.oid.begin(), binding.oid.end()))
      return finish(std::move(step), End::Ended,
                    "OIDs not increasing: the agent answered " + dottedText(binding.oid) + " after " +
                        dottedText(last_));
    last_ = binding.oid;
    step.rows.push_back(std::move(binding));
    ++found_;
  }
  // Answers come: ask for more at once, up to the cap.
  if (bulk_) repetitions_ = std::min(ceiling_, repetitions_ + repetitions_ / 2 + 1);
  Step next = request(now);
  next.rows = std::move(step.rows);
  return next;
}

Walk::Step Walk::waitRanOut(Clock::time_point now) {
  if (over_) return {};
  if (retries_ >= kRetries)
    return finish({}, End::Ended,
                  "no answer after " + std::to_string(kRetries + 1) + " tries, " +
                      std::to_string(kTimeout.count() / 1000) + " s each: the agent stopped answering");
  ++retries_;
  // An agent that cannot build a large answer may only stay silent: ask for fewer.
  if (bulk_) repetitions_ = std::max(1, repetitions_ / 2);
  Step step = request(now);
  if (!step.end)
    step.reason = "no answer; sent again (" + std::to_string(retries_) + " of " + std::to_string(kRetries) + ")";
  return step;
}

}  // namespace pellinor
