#include "exchange/press.h"

namespace pellinor {

Turn<PressOutcome> PressEngine::turn(PressOutcome outcome) const {
  Turn<PressOutcome> next = turn();
  next.results.push_back(std::move(outcome));
  return next;
}

Turn<PressOutcome> PressEngine::goOn(Octets datagram) const {
  Turn<PressOutcome> next = turn();
  next.send = Outgoing{std::move(datagram), Destination::known(exchange_.askedAgent())};
  return next;
}

Turn<PressOutcome> PressEngine::start(Clock::time_point now) {
  end();
  Expected<Exchange::Started> started = exchange_.begin(target_, pdu_, &names(), now);
  if (!started.ok()) return turn(PressOutcome{.kind = PressOutcome::Kind::Refused, .text = started.error()});
  Turn<PressOutcome> first = turn();
  first.send = Outgoing{std::move(started).value().datagram, Destination::typed(target_.host, target_.port)};
  return first;
}

Turn<PressOutcome> PressEngine::sent(const Peer& agent, Clock::time_point now) {
  // One press, one wait: what the exchange sends after its first datagram does not restart it.
  if (exchange_.sent(agent)) deadline_ = now + wait_;
  return turn();
}

Turn<PressOutcome> PressEngine::sendFailed(const std::string& why, Clock::time_point) {
  return turn(PressOutcome{.kind = PressOutcome::Kind::SendFailed, .text = why});
}

Turn<PressOutcome> PressEngine::arrived(Bytes datagram, const Peer& sender, Clock::time_point now) {
  Exchange::Verdict verdict = exchange_.arrived(datagram, sender, names(), now);
  switch (verdict.kind) {
    case Exchange::Verdict::Kind::Ignore:
      return turn();
    case Exchange::Verdict::Kind::Send:
      return goOn(std::move(verdict.datagram));
    case Exchange::Verdict::Kind::Show:
      break;
  }
  // Something came back, so "no answer" would now be wrong.
  deadline_.reset();
  return turn(PressOutcome{.kind = PressOutcome::Kind::Shown, .verdict = std::move(verdict), .sender = sender});
}

Turn<PressOutcome> PressEngine::wake(Clock::time_point now) {
  if (!deadline_ || now < *deadline_) return turn();
  deadline_.reset();
  Exchange::Silence silence = exchange_.waitRanOut(now);
  switch (silence.kind) {
    case Exchange::Silence::Kind::Closed:
      return turn();
    case Exchange::Silence::Kind::Retry:
      // Still the same press, to the same address: the notice waits once more, for the retry.
      deadline_ = now + wait_;
      return goOn(std::move(silence.datagram));
    case Exchange::Silence::Kind::Notice:
      break;
  }
  // The time the user waited, the retry's included.
  return turn(PressOutcome{.kind = PressOutcome::Kind::NoAnswer,
                           .text = std::move(silence.advice),
                           .waited = wait_ * (exchange_.retried() ? 2 : 1)});
}

}  // namespace pellinor
