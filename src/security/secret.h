// Keys and copies of passphrases: octets that are overwritten before their memory is given back.
// Header only and free of libcrypto, so that the window can hold and drop secrets without loading
// the cryptography.
#pragma once

#include <string.h>  // explicit_bzero

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "ber/octets.h"

namespace pellinor {


// Overwrites memory that held a secret in a way the compiler keeps, unlike a plain fill before
// the memory is freed.
inline void wipe(void* data, std::size_t size) {
  if (data && size) explicit_bzero(data, size);
}

class Secret {
 public:
  Secret() = default;
  explicit Secret(Octets octets) : octets_(std::move(octets)) {}
  Secret(const Secret& other) = default;
  Secret(Secret&& other) noexcept : octets_(std::move(other.octets_)) { other.clear(); }
  Secret& operator=(const Secret& other) {
    if (this != &other) {
      clear();
      octets_ = other.octets_;
    }
    return *this;
  }
  Secret& operator=(Secret&& other) noexcept {
    if (this != &other) {
      clear();
      octets_ = std::move(other.octets_);
      other.clear();
    }
    return *this;
  }
  ~Secret() { clear(); }

  void clear() {
    wipe(octets_.data(), octets_.size());
    octets_.clear();
  }
  Bytes view() const { return octets_; }
  std::size_t size() const { return octets_.size(); }
  bool empty() const { return octets_.empty(); }

 private:
  Octets octets_;
};

}  // namespace pellinor
