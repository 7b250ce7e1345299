// The bindings a walk found, kept compactly and in arrival order: a walk of a million objects
// must fit in a few hundred bytes each, values included, so nothing is kept as text. Standard
// library only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "response/var_bind.h"

namespace pellinor {

class WalkRows {
 public:
  // Rows are kept in chunks of this many, which are never changed once full, so that a copy of
  // the rows for another thread costs one pointer per chunk.
  static constexpr std::size_t kChunkRows = 4096;

  struct Chunk {
    struct Entry {
      std::uint32_t at = 0;         // where its identifier's octets start in `octets`; the value's data follows
      std::uint32_t valueSize = 0;
      std::uint32_t oidSize = 0;    // octets of the identifier, each arc in base 128 as BER writes it
      SnmpValue::Kind kind = SnmpValue::Kind::Null;
      std::uint8_t otherTag = 0;
    };
    std::vector<Entry> entries;
    std::vector<std::uint8_t> octets;
  };
  using Snapshot = std::vector<std::shared_ptr<const Chunk>>;

  void append(const VarBind& binding);
  std::size_t size() const { return sealed_.size() * kChunkRows + open_.entries.size(); }
  VarBind at(std::size_t row) const;

  // Every row so far, for reading on another thread while rows go on arriving here.
  Snapshot snapshot() const;
  static std::vector<VarBind> bindingsOf(const Snapshot& snapshot);

 private:
  static VarBind read(const Chunk& chunk, std::size_t entry);

  std::vector<std::shared_ptr<const Chunk>> sealed_;
  Chunk open_;
};

}  // namespace pellinor
