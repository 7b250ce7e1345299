#include "exchange/set.h"

namespace pellinor {

void SetEngine::read(Target target, Arcs oid) {
  stage_ = SetOutcome::Stage::Current;
  readBack_.reset();
  press_.ask(std::move(target), RequestPdu{kGetRequest, std::move(oid)});
}

void SetEngine::set(Target writeTarget, Target readTarget, Arcs oid, const SnmpValue& value) {
  stage_ = SetOutcome::Stage::Set;
  RequestPdu pdu{kSetRequest, oid};
  pdu.value = BindingValue{value.tag(), encodeValue(value)};
  readBack_ = ReadBack{std::move(readTarget), std::move(oid)};
  press_.ask(std::move(writeTarget), std::move(pdu));
}

Turn<SetOutcome> SetEngine::carry(Turn<PressOutcome> turn, Clock::time_point now) {
  Turn<SetOutcome> carried{.send = std::move(turn.send), .wakeAt = turn.wakeAt, .over = turn.over};
  bool readNow = false;
  for (PressOutcome& outcome : turn.results) {
    // Whatever came of the Set is followed by a read: an agent may take a value it then changes,
    // one that did not answer may still have applied it, and an answer from another address may
    // be the agent's own. A Set that could not go out at all changed nothing.
    if (stage_ == SetOutcome::Stage::Set && readBack_ &&
        (outcome.kind == PressOutcome::Kind::Shown || outcome.kind == PressOutcome::Kind::NoAnswer)) {
      readNow = true;
    }
    carried.results.push_back(SetOutcome{stage_, std::move(outcome)});
  }
  if (!readNow) return carried;
  ReadBack next = std::move(*readBack_);
  readBack_.reset();
  stage_ = SetOutcome::Stage::ReadBack;
  press_.ask(std::move(next.target), RequestPdu{kGetRequest, std::move(next.oid)});
  Turn<PressOutcome> read = press_.start(now);
  for (PressOutcome& outcome : read.results) carried.results.push_back(SetOutcome{stage_, std::move(outcome)});
  carried.send = std::move(read.send);
  carried.wakeAt = read.wakeAt;
  return carried;
}

Turn<SetOutcome> SetEngine::start(Clock::time_point now) { return carry(press_.start(now), now); }

Turn<SetOutcome> SetEngine::arrived(Bytes datagram, const Peer& sender, Clock::time_point now) {
  return carry(press_.arrived(datagram, sender, now), now);
}

Turn<SetOutcome> SetEngine::sent(const Peer& agent, Clock::time_point now) { return carry(press_.sent(agent, now), now); }

Turn<SetOutcome> SetEngine::sendFailed(const std::string& why, Clock::time_point now) {
  return carry(press_.sendFailed(why, now), now);
}

Turn<SetOutcome> SetEngine::wake(Clock::time_point now) { return carry(press_.wake(now), now); }

}  // namespace pellinor
