#include "walk/walk_rows.h"

#include <utility>

namespace pellinor {
namespace {

// Each arc is kept as a subidentifier of its own (no 40 * X + Y): any arcs, the first two too.
void appendArc(std::vector<std::uint8_t>& out, std::uint32_t arc) {
  std::uint8_t octets[10];
  const std::size_t size = subidentifierOctets(arc, octets);
  out.insert(out.end(), octets, octets + size);
}

// The octets were written by appendArc, so that every one reads back.
Arcs readArcs(std::span<const std::uint8_t> octets) {
  Arcs arcs;
  arcs.reserve(octets.size());
  readSubidentifiers(octets, [&arcs](std::uint64_t arc) {
    arcs.push_back(static_cast<std::uint32_t>(arc));
    return std::string_view();
  });
  return arcs;
}

}  // namespace

void WalkRows::append(const VarBind& binding) {
  if (open_.entries.empty()) open_.entries.reserve(kChunkRows);
  Chunk::Entry entry;
  entry.at = static_cast<std::uint32_t>(open_.octets.size());
  entry.tag = binding.tag;
  for (const std::uint32_t arc : binding.oid) appendArc(open_.octets, arc);
  entry.oidSize = static_cast<std::uint32_t>(open_.octets.size() - entry.at);
  entry.valueSize = static_cast<std::uint32_t>(binding.value.size());
  open_.octets.insert(open_.octets.end(), binding.value.begin(), binding.value.end());
  open_.entries.push_back(entry);
  if (open_.entries.size() == kChunkRows) {
    // The octets grew by doubling; what is kept for good is kept at its size.
    open_.octets.shrink_to_fit();
    sealed_.push_back(std::make_shared<const Chunk>(std::exchange(open_, Chunk{})));
  }
}

WalkRows::Binding WalkRows::read(const Chunk& chunk, std::size_t entry) {
  const Chunk::Entry& e = chunk.entries[entry];
  const std::span<const std::uint8_t> octets(chunk.octets);
  return {readArcs(octets.subspan(e.at, e.oidSize)), e.tag, octets.subspan(e.at + e.oidSize, e.valueSize)};
}

WalkRows::Binding WalkRows::at(std::size_t row) const {
  const std::size_t chunk = row / kChunkRows;
  return read(chunk < sealed_.size() ? *sealed_[chunk] : open_, row % kChunkRows);
}

WalkRows::Snapshot WalkRows::snapshot() const {
  Snapshot chunks = sealed_;
  // At most one chunk's rows are copied; the full ones are shared.
  if (!open_.entries.empty()) chunks.push_back(std::make_shared<const Chunk>(open_));
  return chunks;
}

std::vector<VarBind> WalkRows::bindingsOf(const Snapshot& snapshot) {
  std::vector<VarBind> bindings;
  std::size_t count = 0;
  for (const auto& chunk : snapshot) count += chunk->entries.size();
  bindings.reserve(count);
  for (const auto& chunk : snapshot) {
    for (std::size_t i = 0; i < chunk->entries.size(); ++i) {
      Binding binding = read(*chunk, i);
      bindings.push_back({std::move(binding.oid), binding.tag, Octets(binding.value.begin(), binding.value.end())});
    }
  }
  return bindings;
}

}  // namespace pellinor
