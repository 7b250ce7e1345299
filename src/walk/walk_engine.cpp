/*
 * Drives a walk by events: each one is passed to the walk, and the step it returns becomes a turn
 * that says what to send, what to show and when to wake. The calls share one deadline, which
 * sent() sets and an answer, a timeout or the walk's end clears.
 */
#include "walk/walk_engine.h"

namespace pellinor {

// `target` is copied into walk_ and then moved into target_, so walk_ has to be initialised first.
WalkEngine::WalkEngine(Target target, Arcs root, Snmpv3Module* v3, std::shared_ptr<const MibIndex> names)
    : walk_(target, std::move(root), v3), target_(std::move(target)), names_(std::move(names)) {}

Turn<WalkProgress> WalkEngine::turn(Walk::Step step) {
  Turn<WalkProgress> next;
  if (step.end) {
    deadline_.reset();
    next.over = true;
  } else if (step.send) {
    // Within one walk the agent's address is looked up once.
    const Destination to = step.toAsked ? Destination::known(walk_.exchange().askedAgent())
                           : agent_     ? Destination::known(*agent_)
                                        : Destination::typed(target_.host, target_.port);
    next.send = Outgoing{std::move(*step.send), to};
  }
  // After a new request this is empty until sent() starts the wait; within an SNMPv3 exchange it
  // is the wait already running.
  next.wakeAt = deadline_;
  next.results.push_back(
      WalkProgress{.rows = std::move(step.rows), .requestsSent = walk_.requestsSent(), .note = std::move(step.reason), .end = step.end});
  return next;
}

Turn<WalkProgress> WalkEngine::passphrasesForgotten() {
  Walk::Step step = walk_.passphrasesForgotten();
  if (!step.end) return Turn<WalkProgress>{.wakeAt = deadline_, .over = walk_.over()};
  return turn(std::move(step));
}

Turn<WalkProgress> WalkEngine::start(Clock::time_point now) { return turn(walk_.start(now)); }

Turn<WalkProgress> WalkEngine::sent(const Peer& agent, Clock::time_point now) {
  if (!agent_) agent_ = agent;
  if (walk_.sent(agent)) deadline_ = now + Walk::kTimeout;
  return Turn<WalkProgress>{.wakeAt = deadline_};
}

Turn<WalkProgress> WalkEngine::sendFailed(const std::string& why, Clock::time_point) {
  if (walk_.over()) return Turn<WalkProgress>{.over = true};
  stop();
  Turn<WalkProgress> last{.over = true};
  // The walk counts a request when it builds it, so requestsSent includes the one that failed.
  last.results.push_back(WalkProgress{.requestsSent = walk_.requestsSent(), .note = why, .end = Walk::End::Ended});
  return last;
}

Turn<WalkProgress> WalkEngine::arrived(Bytes datagram, const Peer& sender, Clock::time_point now) {
  Walk::Step step = walk_.arrived(datagram, sender, *names_, now);
  // An ignored datagram yields no result and leaves the deadline alone, so strays cannot prolong
  // the wait.
  if (step.rows.empty() && !step.send && !step.end) return Turn<WalkProgress>{.wakeAt = deadline_, .over = walk_.over()};
  // SNMPv3's datagrams within one request share its wait; an answer ends it.
  if (!step.toAsked) deadline_.reset();
  return turn(std::move(step));
}

Turn<WalkProgress> WalkEngine::wake(Clock::time_point now) {
  // An early wake changes nothing: with the deadline at 1000 ms, a wake at 400 returns it again,
  // and one at exactly 1000 counts as run out.
  if (!deadline_ || now < *deadline_) return Turn<WalkProgress>{.wakeAt = deadline_, .over = walk_.over()};
  deadline_.reset();
  return turn(walk_.waitRanOut(now));
}

}  // namespace pellinor
