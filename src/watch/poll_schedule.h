// When a watch polls: one request at a time, one every interval from the start of the last, and a
// request that got no answer within the interval (at most kLongestWait) counted as a gap. Plain
// C++ without I/O: the watch engine tells it what happened and does what it says.
#pragma once

#include <algorithm>
#include <chrono>
#include <optional>

namespace pellinor {

class PollSchedule {
 public:
  using Clock = std::chrono::steady_clock;
  using Duration = Clock::duration;

  static constexpr std::chrono::seconds kShortestInterval{1};
  static constexpr std::chrono::seconds kLongestInterval{3600};
  static constexpr std::chrono::seconds kDefaultInterval{5};
  static constexpr std::chrono::seconds kLongestWait{5};

  struct Actions {
    bool gap = false;   // the request in flight went unanswered: record a gap, forget the request
    bool send = false;  // send the next request now (after recording the gap, where both)
  };

  explicit PollSchedule(Duration interval = kDefaultInterval) : interval_(clampInterval(interval)) {}

  static Duration clampInterval(Duration interval) {
    return std::clamp<Duration>(interval, kShortestInterval, kLongestInterval);
  }

  // The first poll is due at once.
  void start(Clock::time_point now) {
    started_ = true;
    due_ = now;
  }
  // The interval of every poll after the next one to go out; the next one is timed by it too,
  // from the start of the last, so that a long interval shortened does not wait out the old one.
  void setInterval(Duration interval) {
    interval_ = clampInterval(interval);
    if (lastSent_) due_ = *lastSent_ + interval_;
  }
  Duration interval() const { return interval_; }

  // While paused nothing is sent; a request in flight may still be answered or run out.
  void pause() { paused_ = true; }
  void resume() { paused_ = false; }
  bool paused() const { return paused_; }

  bool inFlight() const { return sentAt_.has_value(); }

  // The answer to the request in flight came.
  void answered() { sentAt_.reset(); }

  // What is due at `now`. A send it returns is taken as sent at `now`.
  Actions step(Clock::time_point now) {
    Actions actions;
    if (sentAt_ && now >= *sentAt_ + wait_) {
      sentAt_.reset();
      actions.gap = true;
    }
    if (started_ && !paused_ && !sentAt_ && now >= due_) {
      actions.send = true;
      sentAt_ = now;
      lastSent_ = now;
      wait_ = std::min<Duration>(interval_, kLongestWait);
      // A poll late because the one before it was slow does not bring the next one forward.
      due_ = now + interval_;
    }
    return actions;
  }

  // When `step` next has something to do; none while paused (or not started) with nothing in
  // flight.
  std::optional<Clock::time_point> wakeAt() const {
    std::optional<Clock::time_point> at;
    if (sentAt_) at = *sentAt_ + wait_;
    if (started_ && !paused_) {
      // While a request is in flight the next send waits for it to end, which is at most its wait.
      const Clock::time_point send = sentAt_ ? std::max(due_, *sentAt_ + wait_) : due_;
      at = at ? std::min(*at, send) : send;
    }
    return at;
  }

 private:
  Duration interval_;
  Duration wait_{};
  bool started_ = false;
  bool paused_ = false;
  Clock::time_point due_{};
  std::optional<Clock::time_point> sentAt_{};
  std::optional<Clock::time_point> lastSent_{};
};

}  // namespace pellinor
