// What the randomised users share: their numbers from the environment (a seed to replay, more
// events or seconds), and the last steps they took, for the message when a check fails.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string>

namespace pellinor::testing {

inline std::uint64_t envNumber(const char* name, std::uint64_t fallback) {
  const char* text = std::getenv(name);
  return text && *text ? std::strtoull(text, nullptr, 10) : fallback;
}

class StepLog {
 public:
  // The step under way: each note is numbered with it.
  void step(std::uint64_t index) { index_ = index; }
  void note(std::string what) {
    lines_.push_back(std::to_string(index_) + ": " + std::move(what));
    if (lines_.size() > kKept) lines_.pop_front();
  }
  // The latest note; empty before the first.
  std::string last() const { return lines_.empty() ? std::string() : lines_.back(); }
  std::string recent() const {
    std::string out;
    for (const std::string& line : lines_) out += "  " + line + "\n";
    return out;
  }

 private:
  static constexpr std::size_t kKept = 12;
  std::deque<std::string> lines_;
  std::uint64_t index_ = 0;
};

}  // namespace pellinor::testing
