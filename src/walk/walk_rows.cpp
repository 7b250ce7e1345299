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

// A number is kept in as few octets as it needs, most significant first.
void appendNumber(std::vector<std::uint8_t>& out, std::uint64_t number) {
  int shift = 56;
  while (shift > 0 && (number >> shift) == 0) shift -= 8;
  for (; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(number >> shift));
}

std::uint64_t readNumber(std::span<const std::uint8_t> octets) {
  std::uint64_t number = 0;
  for (const std::uint8_t octet : octets) number = (number << 8) | octet;
  return number;
}

// The value's own data, with no BER around it: its kind is kept beside it.
void appendValue(std::vector<std::uint8_t>& out, const SnmpValue& value) {
  using Kind = SnmpValue::Kind;
  switch (value.kind) {
    case Kind::Integer32: appendNumber(out, static_cast<std::uint64_t>(value.integer)); break;
    case Kind::Unsigned32:
    case Kind::Counter32:
    case Kind::Counter64:
    case Kind::TimeTicks: appendNumber(out, value.number); break;
    case Kind::ObjectIdentifier:
      for (const std::uint32_t arc : value.oid) appendArc(out, arc);
      break;
    case Kind::NoSuchObject:
    case Kind::NoSuchInstance:
    case Kind::EndOfMibView: break;
    default: out.insert(out.end(), value.octets.begin(), value.octets.end()); break;
  }
}

SnmpValue readValue(SnmpValue::Kind kind, std::uint8_t otherTag, std::span<const std::uint8_t> octets) {
  using Kind = SnmpValue::Kind;
  SnmpValue value{.kind = kind, .otherTag = otherTag};
  switch (kind) {
    case Kind::Integer32: value.integer = static_cast<std::int64_t>(readNumber(octets)); break;
    case Kind::Unsigned32:
    case Kind::Counter32:
    case Kind::Counter64:
    case Kind::TimeTicks: value.number = readNumber(octets); break;
    case Kind::ObjectIdentifier: value.oid = readArcs(octets); break;
    case Kind::NoSuchObject:
    case Kind::NoSuchInstance:
    case Kind::EndOfMibView: break;
    default: value.octets.assign(octets.begin(), octets.end()); break;
  }
  return value;
}

}  // namespace

void WalkRows::append(const VarBind& binding) {
  if (open_.entries.empty()) open_.entries.reserve(kChunkRows);
  Chunk::Entry entry;
  entry.at = static_cast<std::uint32_t>(open_.octets.size());
  entry.kind = binding.value.kind;
  entry.otherTag = binding.value.otherTag;
  for (const std::uint32_t arc : binding.oid) appendArc(open_.octets, arc);
  entry.oidSize = static_cast<std::uint32_t>(open_.octets.size() - entry.at);
  appendValue(open_.octets, binding.value);
  entry.valueSize = static_cast<std::uint32_t>(open_.octets.size() - entry.at - entry.oidSize);
  open_.entries.push_back(entry);
  if (open_.entries.size() == kChunkRows) {
    // The octets grew by doubling; what is kept for good is kept at its size.
    open_.octets.shrink_to_fit();
    sealed_.push_back(std::make_shared<const Chunk>(std::exchange(open_, Chunk{})));
  }
}

VarBind WalkRows::read(const Chunk& chunk, std::size_t entry) {
  const Chunk::Entry& e = chunk.entries[entry];
  const std::span<const std::uint8_t> octets(chunk.octets);
  return {readArcs(octets.subspan(e.at, e.oidSize)), readValue(e.kind, e.otherTag, octets.subspan(e.at + e.oidSize, e.valueSize))};
}

VarBind WalkRows::at(std::size_t row) const {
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
    for (std::size_t i = 0; i < chunk->entries.size(); ++i) bindings.push_back(read(*chunk, i));
  }
  return bindings;
}

}  // namespace pellinor
