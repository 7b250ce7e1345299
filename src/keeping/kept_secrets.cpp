/*
 * Packs an agent's community or its localized SNMPv3 keys into one octet string for the keyring,
 * and unpacks it with every length checked. packCommunity and packKeys both go through packed(),
 * while unpackSecrets checks the two leading octets and then takes the fields in the same order
 * with FieldReader. A change to the layout must be made on both sides, and entries already stored
 * must still be recognised or refused.
 */
#include "keeping/kept_secrets.h"

#include <algorithm>

namespace pellinor {
namespace {

// The entry's layout: a format octet, a kind octet, then fields each led by a two-octet length.
constexpr std::uint8_t kFormat = 1;
constexpr std::uint8_t kCommunity = 1;
constexpr std::uint8_t kKeys = 3;
constexpr std::size_t kMaxField = 0xffff;

// The length goes high octet first: 300 octets are led by 01 2C. The caller keeps the field within
// 65535, or the length would wrap.
void putField(Octets& out, Bytes field) {
  out.push_back(static_cast<std::uint8_t>(field.size() >> 8));
  out.push_back(static_cast<std::uint8_t>(field.size() & 0xff));
  out.insert(out.end(), field.begin(), field.end());
}

// Reserved whole up front, so that no shorter copy is left behind in freed memory; the Secret
// wipes the ordinary memory once it has taken the octets.
Secret packed(std::uint8_t kind, std::initializer_list<Bytes> fields) {
  // Starts at 2 for the format and kind octets. A six-octet community makes 2 + 2 + 6 = 10. The
  // same cut at kMaxField is applied here and when writing, so the reserve is exact and the vector
  // does not move.
  std::size_t size = 2;
  for (const Bytes field : fields) size += 2 + std::min(field.size(), kMaxField);
  Octets out;
  out.reserve(size);
  out.push_back(kFormat);
  out.push_back(kind);
  for (const Bytes field : fields) putField(out, field.first(std::min(field.size(), kMaxField)));
  return Secret(std::move(out));
}

// Hands out views into the entry, not copies, so the entry must outlive them. A failed read leaves
// the position where it was.
class FieldReader {
 public:
  explicit FieldReader(Bytes entry) : rest_(entry) {}
  std::optional<Bytes> next() {
    if (rest_.size() < 2) return std::nullopt;
    const std::size_t size = (std::size_t{rest_[0]} << 8) | rest_[1];
    // Subtracting is sound because at least two octets are known to be there; a length beyond what
    // is left is refused.
    if (rest_.size() - 2 < size) return std::nullopt;
    const Bytes field = rest_.subspan(2, size);
    rest_ = rest_.subspan(2 + size);
    return field;
  }
  bool atEnd() const { return rest_.empty(); }

 private:
  Bytes rest_;
};

Secret secretOf(Bytes field) { return Secret(Octets(field.begin(), field.end())); }

}  // namespace

Secret packCommunity(std::string_view community) {
  const Bytes text(reinterpret_cast<const std::uint8_t*>(community.data()), community.size());
  return packed(kCommunity, {text});
}

Secret packKeys(const LocalizedKeys& keys) { return packed(kKeys, {keys.engineId, keys.authKey.view(), keys.privKey.view()}); }

Expected<KeptSecrets> unpackSecrets(const Secret& entry, bool v3) {
  using Result = Expected<KeptSecrets>;
  const Bytes octets = entry.view();
  // The size is tested first so that both leading octets exist when read.
  if (octets.size() < 2 || octets[0] != kFormat) return Result::failure("the keyring entry is not one Pellinor wrote");
  if (octets[1] != (v3 ? kKeys : kCommunity))
    return Result::failure(v3 ? "the keyring entry holds a community, not SNMPv3 keys"
                              : "the keyring entry holds SNMPv3 keys, not a community");
  FieldReader reader(octets.subspan(2));
  KeptSecrets secrets;
  if (!v3) {
    const std::optional<Bytes> community = reader.next();
    if (!community || !reader.atEnd()) return Result::failure("the keyring entry is damaged");
    secrets.community.assign(community->begin(), community->end());
    return secrets;
  }
  // Read in the order packKeys wrote them, and judged together below. Empty keys are allowed, but
  // a privacy key without an authentication key is refused, as readLine refuses such protocols.
  // Octets left over also count as damage.
  const std::optional<Bytes> engineId = reader.next();
  const std::optional<Bytes> authKey = reader.next();
  const std::optional<Bytes> privKey = reader.next();
  // RFC 3411: an engine ID is 5 to 32 octets.
  if (!engineId || !authKey || !privKey || !reader.atEnd() || engineId->size() < 5 || engineId->size() > 32 ||
      authKey->size() > 64 || privKey->size() > 64 || (authKey->empty() && !privKey->empty()))
    return Result::failure("the keyring entry is damaged");
  secrets.keys = LocalizedKeys{.engineId = Octets(engineId->begin(), engineId->end()),
                               .authKey = secretOf(*authKey),
                               .privKey = secretOf(*privKey)};
  return secrets;
}

}  // namespace pellinor
