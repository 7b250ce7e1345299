// What an operation on the network (a press, a walk, a watch) looks like to whoever runs it: it is
// told what happened and answers each time with what to send, when it next wants waking and what
// it found. It never sends, waits or reads a clock itself, so its waits and retries can be tried
// as sequences of events at made-up times. Plain C++.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ber/octets.h"
#include "response/snmp_response.h"

namespace pellinor {

using EngineClock = std::chrono::steady_clock;

// Where a datagram goes: a known address, or the host as typed, which has to be looked up first.
struct Destination {
  std::optional<Peer> peer{};
  std::string host{};
  std::uint16_t port = 0;

  static Destination known(const Peer& peer) { return Destination{.peer = peer}; }
  static Destination typed(std::string host, std::uint16_t port) { return Destination{.host = std::move(host), .port = port}; }
};

struct Outgoing {
  Octets datagram;
  Destination to;
};

// An engine's answer to one event.
template <class Result>
struct Turn {
  std::optional<Outgoing> send{};
  // When the engine next wants waking, as it stands after this event; none: it waits for nothing.
  std::optional<EngineClock::time_point> wakeAt{};
  std::vector<Result> results{};
  // Nothing more will be sent or waited for: the runner stops listening for it.
  bool over = false;
};

template <class Result>
class Engine {
 public:
  using Clock = EngineClock;
  virtual ~Engine() = default;

  virtual Turn<Result> start(Clock::time_point now) = 0;
  // A datagram reached the engine's port from `sender`.
  virtual Turn<Result> arrived(Bytes datagram, const Peer& sender, Clock::time_point now) = 0;
  // The datagram it last asked for went out to `agent` (a typed host now looked up).
  virtual Turn<Result> sent(const Peer& agent, Clock::time_point now) = 0;
  // It could not go out: `why` says so in words.
  virtual Turn<Result> sendFailed(const std::string& why, Clock::time_point now) = 0;
  // The time it asked to be woken at has come (a timer may be early by a little: an engine checks).
  virtual Turn<Result> wake(Clock::time_point now) = 0;
};

}  // namespace pellinor
