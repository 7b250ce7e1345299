// Keys and copies of passphrases: octets that are overwritten before their memory is given back.
// Header only and free of libcrypto and of Qt, so that the window can hold and drop secrets
// without loading the cryptography.
#pragma once

#include <string.h>  // explicit_bzero
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <vector>

#include "ber/octets.h"

namespace pellinor {


// Overwrites memory that held a secret in a way the compiler keeps, unlike a plain fill before
// the memory is freed.
inline void wipe(void* data, std::size_t size) {
  if (data && size) explicit_bzero(data, size);
}

// Whole pages of their own for secrets, so that what is asked of the kernel applies to nothing
// else: left out of core dumps, and kept out of swap where RLIMIT_MEMLOCK allows (a refused lock
// still leaves a working key). Taking such memory also makes the process undumpable, as
// ssh-agent is: a core or a ptrace attach would read the keys. That stays so for the rest of the
// run, since traces the tool does not own (Qt's per-character undo records of a line edit, say)
// may outlive the keys.
inline void* takeSecretPages(std::size_t size) {
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t length = (size + page - 1) / page * page;
  void* pages = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED) throw std::bad_alloc();
  madvise(pages, length, MADV_DONTDUMP);
  mlock(pages, length);
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  return pages;
}

inline void giveBackSecretPages(void* pages, std::size_t size) noexcept {
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t length = (size + page - 1) / page * page;
  wipe(pages, length);
  munmap(pages, length);  // which also unlocks them
}

template <typename T>
struct SecretAllocator {
  using value_type = T;
  SecretAllocator() = default;
  template <typename U>
  SecretAllocator(const SecretAllocator<U>&) noexcept {}
  T* allocate(std::size_t count) { return static_cast<T*>(takeSecretPages(count * sizeof(T))); }
  void deallocate(T* pointer, std::size_t count) noexcept { giveBackSecretPages(pointer, count * sizeof(T)); }
  friend bool operator==(const SecretAllocator&, const SecretAllocator&) { return true; }
};

// Octets in secret pages: for a passphrase on its way to a key, and for the keys themselves.
using SecretOctets = std::vector<std::uint8_t, SecretAllocator<std::uint8_t>>;

class Secret {
 public:
  Secret() = default;
  // The octets move into secret pages; the ordinary memory they came in is wiped.
  explicit Secret(Octets octets) : octets_(octets.begin(), octets.end()) { wipe(octets.data(), octets.capacity()); }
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

  // Wiped, and its pages given back.
  void clear() {
    wipe(octets_.data(), octets_.size());
    SecretOctets().swap(octets_);
  }
  Bytes view() const { return octets_; }
  std::size_t size() const { return octets_.size(); }
  bool empty() const { return octets_.empty(); }

 private:
  SecretOctets octets_;
};

}  // namespace pellinor
