// The vocabulary every layer shares: octets owned, octets viewed, and a value or the reason there
// is none. Standard library only.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace pellinor {

using Octets = std::vector<std::uint8_t>;
// A view of octets that someone else owns (a datagram, a buffer, a key).
using Bytes = std::span<const std::uint8_t>;

// A value or the reason there is none; decoding errors travel as values, never as exceptions.
template <typename T>
class Expected {
 public:
  Expected(T value) : state_(std::move(value)) {}  // NOLINT: implicit by design
  static Expected failure(std::string why) { return Expected(Failure{std::move(why)}); }

  bool ok() const { return std::holds_alternative<T>(state_); }
  const T& value() const& { return std::get<T>(state_); }
  T&& value() && { return std::get<T>(std::move(state_)); }
  const std::string& error() const { return std::get<Failure>(state_).why; }

 private:
  struct Failure {
    std::string why;
  };
  explicit Expected(Failure failure) : state_(std::move(failure)) {}
  std::variant<T, Failure> state_;
};

}  // namespace pellinor
