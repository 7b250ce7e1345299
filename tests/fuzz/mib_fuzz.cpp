// Fuzzes what reads text or octets for the MIB side: display hints applied to any octets, names
// typed into the OID box, and any value rendered for any object the index knows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "mib/mib_index.h"
#include "mib/value_text.h"

using namespace pellinor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const MibIndex& index = standardMibIndex();
  const std::uint8_t mode = data[0] % 3;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);

  if (mode == 0) {
    // A hint, a NUL, then the octets it is applied to.
    const std::size_t split = rest.find('\0');
    const std::string_view hint = rest.substr(0, split);
    const std::string_view octets = split == std::string_view::npos ? std::string_view() : rest.substr(split + 1);
    std::string out;
    octetStringHint(hint, Bytes(reinterpret_cast<const std::uint8_t*>(octets.data()), octets.size()), out);
    std::uint64_t bits = 0;
    for (const char c : octets.substr(0, 8)) bits = (bits << 8) | static_cast<std::uint8_t>(c);
    integerHint(hint, static_cast<std::int64_t>(bits), out);
    return 0;
  }
  if (mode == 1) {
    // A name as typed: whatever resolves must be named back as the same identifier.
    const MibIndex::Resolved resolved = index.resolve(rest);
    if (resolved.ok() != resolved.refusal.empty()) std::abort();
    if (resolved.ok() && index.resolve(index.nameOf(resolved.oid)).oid != resolved.oid) {
      // Only dotted numbers come back for an identifier under no object; those are not names.
      Arcs arcs;
      if (!parseDottedArcs(index.nameOf(resolved.oid), arcs) || arcs != resolved.oid) std::abort();
    }
    return 0;
  }
  // A name's dotted text, a tag and content octets: the meaning line for any answer.
  if (rest.size() < 2) return 0;
  const std::size_t split = rest.find('\0', 1);
  const std::string_view name = rest.substr(1, split == std::string_view::npos ? std::string_view::npos : split - 1);
  const std::string_view content = split == std::string_view::npos ? std::string_view() : rest.substr(split + 1);
  Arcs arcs;
  if (!parseDottedArcs(name, arcs)) return 0;
  const SnmpValue value = decodedOrKept(static_cast<std::uint8_t>(rest[0]),
                                        Bytes(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()));
  const std::string line = answerMeaning(index, arcs, value);
  if (line.find(" = ") == std::string::npos) std::abort();
  return 0;
}
