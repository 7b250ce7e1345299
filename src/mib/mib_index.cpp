/*
 * Holds MIB objects module by module and answers what identifier a typed name stands for, what
 * object an identifier falls under, what names complete a prefix and what a definition says.
 * addFacts parses tab-separated lines and hands each module to setModule, which marks the sorted
 * lists stale; the next lookup rebuilds them as pointers into the modules' vectors. Definitions
 * stay as text and are indexed at the first question after a text is added, so the modules they
 * belong to must be held by then. Pages of mapped texts are given back once read.
 */
#include "mib/mib_index.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <span>

#include <sys/mman.h>
#include <unistd.h>

#include "text/text_pieces.h"

namespace pellinor {

// The same spellings typeNamed reads; empty where an object has no type.
const char* baseTypeName(MibType type) {
  switch (type) {
    case MibType::Integer: return "INTEGER";
    case MibType::OctetString: return "OCTET STRING";
    case MibType::ObjectIdentifier: return "OBJECT IDENTIFIER";
    case MibType::IpAddress: return "IpAddress";
    case MibType::Counter32: return "Counter32";
    case MibType::Gauge32: return "Gauge32";
    case MibType::Unsigned32: return "Unsigned32";
    case MibType::TimeTicks: return "TimeTicks";
    case MibType::Opaque: return "Opaque";
    case MibType::Counter64: return "Counter64";
    case MibType::Bits: return "BITS";
    case MibType::None: break;
  }
  return "";
}
namespace {

// Ten digits are enough for 4294967295, and that limit also keeps the 64-bit sum from overflowing
// before the range test: 4294967296 has ten digits and is refused there. `arc` is left as it was
// on failure.
bool parseArc(std::string_view text, std::uint32_t& arc) {
  if (text.empty() || text.size() > 10) return false;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (value > std::numeric_limits<std::uint32_t>::max()) return false;
  arc = static_cast<std::uint32_t>(value);
  return true;
}

// A word not listed here makes a plain node, so an unknown kind does not cost the object its name.
MibKind kindNamed(std::string_view name) {
  if (name == "scalar") return MibKind::Scalar;
  if (name == "table") return MibKind::Table;
  if (name == "row") return MibKind::Row;
  if (name == "column") return MibKind::Column;
  if (name == "notification") return MibKind::Notification;
  return MibKind::Node;
}

MibType typeNamed(std::string_view name) {
  static constexpr std::pair<std::string_view, MibType> kTypes[] = {
      {"INTEGER", MibType::Integer},       {"OCTET STRING", MibType::OctetString},
      {"OBJECT IDENTIFIER", MibType::ObjectIdentifier}, {"IpAddress", MibType::IpAddress},
      {"Counter32", MibType::Counter32},   {"Gauge32", MibType::Gauge32},
      {"Unsigned32", MibType::Unsigned32}, {"TimeTicks", MibType::TimeTicks},
      {"Opaque", MibType::Opaque},         {"Counter64", MibType::Counter64},
      {"BITS", MibType::Bits}};
  for (const auto& [text, type] : kTypes)
    if (text == name) return type;
  return MibType::None;
}

// "up(1) down(2)"; pieces that do not read are left out.
std::vector<NamedNumber> namedNumbers(std::string_view text) {
  std::vector<NamedNumber> numbers;
  for (std::string_view piece : splitAt(text, ' ')) {
    const std::size_t open = piece.find('(');
    // In "up(1)" the bracket is at 2, so the digits are 5 - 2 - 2 = 1 character from 3 on. The
    // closing bracket lies after the opening one, so that length cannot go below zero.
    if (open == std::string_view::npos || open == 0 || !piece.ends_with(')')) continue;
    std::int64_t number = 0;
    const std::string_view digits = piece.substr(open + 1, piece.size() - open - 2);
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // from_chars stops at the first character it cannot use, so the end is tested too: "up(1x)"
    // would otherwise read as 1. A minus sign is accepted.
    if (error != std::errc() || end != digits.data() + digits.size()) continue;
    numbers.push_back({number, std::string(piece.substr(0, open))});
  }
  return numbers;
}

// A row's INDEX clause, object by object; false where it does not read.
bool readClause(std::string_view clause, std::vector<MibIndexObject>& objects, bool& impliedLast) {
  objects.clear();
  impliedLast = false;
  bool impliedNext = false;
  for (std::string_view item : splitAt(clause, ' ')) {
    if (impliedLast) return false;  // IMPLIED may stand before the last object only
    if (item == "IMPLIED" && !impliedNext) {
      impliedNext = true;
      continue;
    }
    MibIndexObject object;
    // The length comes off the end before the module comes off the front: "A-MIB::addr[6]" gives
    // fixedLength 6, then module "A-MIB" and descriptor "addr".
    if (item.ends_with(']')) {
      const std::size_t open = item.rfind('[');
      if (open == std::string_view::npos || !parseArc(item.substr(open + 1, item.size() - open - 2), object.fixedLength))
        return false;
      item = item.substr(0, open);
    }
    if (const std::size_t colons = item.find("::"); colons != std::string_view::npos) {
      object.module = item.substr(0, colons);
      item.remove_prefix(colons + 2);
    }
    if (item.empty()) return false;
    object.descriptor = item;
    objects.push_back(object);
    impliedLast = impliedNext;
  }
  // An IMPLIED with no object after it leaves impliedNext set and impliedLast not, which refuses
  // the clause.
  return !objects.empty() && impliedNext == impliedLast;
}

bool isDescriptorStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDescriptorChar(char c) { return isDescriptorStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '_'; }

// ASCII letters only, so the order of descriptors does not change with the locale.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (prefix.size() > text.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (lower(text[i]) != lower(prefix[i])) return false;
  return true;
}

// The SMIv1 modules that later SMIv2 modules obsolete define many of the same objects (ifDescr
// in RFC1213-MIB and IF-MIB): the name a user should see is the current one.
bool obsoletes(const MibObject& current, const MibObject& old) {
  // A module whose name starts with "RFC" counts as old. Between two of the same age the name that
  // sorts first wins, so the choice does not depend on the order modules were added in.
  const bool currentIsOld = current.module.starts_with("RFC");
  const bool oldIsOld = old.module.starts_with("RFC");
  if (currentIsOld != oldIsOld) return !currentIsOld;
  return current.module < old.module;
}

// Descriptors in the order completion lists them: without regard to case, then exactly.
int compareDescriptors(std::string_view x, std::string_view y) {
  // The result is 0 only for identical text: "ifDescr" and "ifdescr" tie in this loop, and the
  // exact comparison then puts the capital first. Equal descriptors therefore stand together in
  // the sorted list, which resolve and find rely on.
  for (std::size_t i = 0; i < x.size() && i < y.size(); ++i)
    if (lower(x[i]) != lower(y[i])) return lower(x[i]) < lower(y[i]) ? -1 : 1;
  if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
  return x.compare(y);
}

// Typed text goes into messages through here, cut to 40 bytes so that a long paste cannot swamp
// the sentence.
std::string quotedName(std::string_view text) {
  constexpr std::size_t kShown = 40;
  std::string quoted("\"");
  quoted.append(text.substr(0, kShown)).append(text.size() > kShown ? "...\"" : "\"");
  return quoted;
}

}  // namespace

// Keeps the clause as one short string instead of a list of objects, written so that readClause
// can read it again. Null where the clause does not read.
std::unique_ptr<const MibRowIndex> MibRowIndex::read(std::string_view clause, std::string_view rowModule) {
  std::vector<MibIndexObject> objects;
  auto index = std::make_unique<MibRowIndex>();
  if (!readClause(clause, objects, index->impliedLast_)) return nullptr;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    if (i) index->clause_ += ' ';
    if (i + 1 == objects.size() && index->impliedLast_) index->clause_ += "IMPLIED ";
    // A module is written only where it differs from the row's own, so indexObjects must take an
    // object without a module from the row's module. In a row of IF-MIB, "IF-MIB::ifIndex" is kept
    // as "ifIndex".
    if (!objects[i].module.empty() && objects[i].module != rowModule) index->clause_.append(objects[i].module).append("::");
    index->clause_.append(objects[i].descriptor);
    if (objects[i].fixedLength) index->clause_.append("[").append(std::to_string(objects[i].fixedLength)).append("]");
  }
  index->clause_.shrink_to_fit();
  return index;
}

// Parses the kept clause anew at each call, so a caller that needs the objects repeatedly should
// hold on to the result.
std::vector<MibIndexObject> MibRowIndex::objects() const {
  std::vector<MibIndexObject> objects;
  bool implied = false;
  readClause(clause_, objects, implied);
  return objects;
}

// Returns how many objects were read. An "M" line opens a module and the "O" lines after it are
// its objects; a line that does not read is skipped without ending the rest. A module named again
// replaces what was held for it.
std::size_t MibIndex::addFacts(std::string_view facts) {
  std::size_t read = 0;
  std::string_view module;
  std::vector<MibObject> objects;
  // Run at each "M" line and once more at the end, since nothing else closes the last module. The
  // list is cleared because a moved-from vector has no promised contents.
  const auto flush = [&] {
    if (!module.empty()) setModule(module, std::move(objects));
    objects.clear();
  };
  for (std::string_view line : splitAt(facts, '\n')) {
    if (line.starts_with("M\t")) {
      flush();
      module = line.substr(2);
      continue;
    }
    if (!line.starts_with("O\t") || module.empty()) continue;
    const std::vector<std::string_view> fields = splitAt(line, '\t');
    // A row's line may carry its INDEX as an eighth field.
    if (fields.size() < 7 || fields.size() > 8 || fields[2].empty()) continue;
    // "N+arcs": the first N arcs of the object before, then these.
    std::string_view oidText = fields[1];
    std::size_t shared = 0;
    if (const std::size_t plus = oidText.find('+'); plus != std::string_view::npos) {
      std::uint32_t count = 0;
      // After 1.3.6.1.2.1.1.1, "7+2" takes seven arcs and adds one: 1.3.6.1.2.1.1.2. The object
      // before is the last one accepted in the same module, so a module's first object must have
      // its identifier written whole.
      if (!parseArc(oidText.substr(0, plus), count) || objects.empty() || count > objects.back().oid.size()) continue;
      shared = count;
      oidText.remove_prefix(plus + 1);
    }
    // Completed before the new object is added, while objects.back() is still the one whose arcs
    // are shared.
    Arcs oid;
    if (!parseDottedArcs(oidText, oid)) continue;
    if (shared) oid.insert(oid.begin(), objects.back().oid.begin(), objects.back().oid.begin() + shared);
    // Made in its place: a moved-from object would cost a destruction for each of thousands.
    MibObject& object = objects.emplace_back();
    object.oid = std::move(oid);
    object.descriptor = std::string(fields[2]);
    object.kind = kindNamed(fields[3]);
    object.type = typeNamed(fields[4]);
    object.displayHint = std::string(fields[5]);
    object.namedNumbers = namedNumbers(fields[6]);
    if (fields.size() == 8 && object.kind == MibKind::Row && !fields[7].empty())
      object.rowIndex = MibRowIndex::read(fields[7], module);
    ++read;
  }
  flush();
  return read;
}

void MibIndex::setModule(std::string_view module, std::vector<MibObject> objects) {
  auto at = modules_.find(module);
  if (at == modules_.end()) at = modules_.emplace(std::string(module), std::vector<MibObject>()).first;
  // The name is taken from the map's key, not from the caller's view, which may point into a text
  // that goes after the call.
  for (MibObject& object : objects) object.module = at->first;
  objects.shrink_to_fit();
  // Frees the vector held before, so pointers handed out earlier to this module's objects end
  // here, those in the sorted lists included. stale_ makes the next lookup renew the lists before
  // it reads them.
  at->second = std::move(objects);
  stale_ = true;
}

// Each lookup that reads a sorted list calls this first. Adding many modules in a row therefore
// costs one sort, at the first question after them.
void MibIndex::rebuild() const {
  if (!stale_) return;
  sortedByOid_.clear();
  sortedByDescriptor_.clear();
  for (const auto& [module, objects] : modules_) {
    for (const MibObject& object : objects) {
      sortedByOid_.push_back(&object);
      sortedByDescriptor_.push_back(&object);
    }
  }
  // Among objects with one identifier the current module's comes first; locate depends on that
  // when it takes the first of equals.
  std::sort(sortedByOid_.begin(), sortedByOid_.end(), [](const MibObject* a, const MibObject* b) {
    return a->oid != b->oid ? a->oid < b->oid : obsoletes(*a, *b);
  });
  // Equal descriptors are ordered by module name here, not by which module is current, so find has
  // to choose among them itself.
  std::sort(sortedByDescriptor_.begin(), sortedByDescriptor_.end(), [](const MibObject* a, const MibObject* b) {
    const int order = compareDescriptors(a->descriptor, b->descriptor);
    return order != 0 ? order < 0 : a->module < b->module;
  });
  sortedByOid_.shrink_to_fit();
  sortedByDescriptor_.shrink_to_fit();
  stale_ = false;
}

const std::vector<MibObject>* MibIndex::module(std::string_view name) const {
  const auto found = modules_.find(name);
  return found == modules_.end() ? nullptr : &found->second;
}

// An object defined in two modules counts twice.
std::size_t MibIndex::size() const {
  std::size_t count = 0;
  for (const auto& [module, objects] : modules_) count += objects.size();
  return count;
}

// Reads "descriptor", "MODULE::descriptor" and either followed by dotted numbers, as in
// sysDescr.0, which gives 1.3.6.1.2.1.1.1.0. On failure the identifier is empty and the second
// member says why, in words for the user.
MibIndex::Resolved MibIndex::resolve(std::string_view text) const {
  rebuild();
  text = trimSpaces(text);
  std::string_view module;
  if (const std::size_t colons = text.find("::"); colons != std::string_view::npos) {
    module = text.substr(0, colons);
    text.remove_prefix(colons + 2);
    if (!modules_.contains(std::string(module)))
      return {{}, "No MIB module is named " + quotedName(module) + "."};
  }
  // The name ends at the first character a descriptor cannot hold, normally the dot before the
  // instance.
  std::size_t end = 0;
  while (end < text.size() && isDescriptorChar(text[end])) ++end;
  const std::string_view descriptor = text.substr(0, end);
  std::string_view rest = text.substr(end);
  if (descriptor.empty() || !isDescriptorStart(descriptor.front()))
    return {{}, "The OID " + quotedName(text) + " is neither dotted numbers nor a MIB name."};

  std::vector<const MibObject*> found;
  const auto first = std::lower_bound(sortedByDescriptor_.begin(), sortedByDescriptor_.end(), descriptor,
                                      [](const MibObject* object, std::string_view name) {
                                        return compareDescriptors(object->descriptor, name) < 0;
                                      });
  // The run of equal descriptors is matched exactly, so a name typed in the wrong case is not
  // found, though completions would offer it.
  for (auto at = first; at != sortedByDescriptor_.end() && (*at)->descriptor == descriptor; ++at)
    if (module.empty() || (*at)->module == module) found.push_back(*at);
  if (found.empty()) {
    return {{}, module.empty() ? "No MIB object is named " + quotedName(descriptor) + "."
                               : "No MIB object is named " + quotedName(descriptor) + " in " + std::string(module) + "."};
  }
  // Several modules may define a name as long as they agree on its identifier, as RFC1213-MIB and
  // IF-MIB do for ifDescr. Where they differ, picking one could query the wrong object, so the
  // user is asked for the module.
  for (const MibObject* other : found) {
    if (other->oid == found.front()->oid) continue;
    std::vector<std::string> names;
    for (const MibObject* object : found) names.emplace_back(object->module);
    // Sorted and made unique so that a module is listed once. Three names read "A, B and C", and
    // the last of them serves as the example to type.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    std::string list;
    for (std::size_t i = 0; i < names.size(); ++i)
      list += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return {{}, quotedName(descriptor) + " names different objects in " + list + ": type it with its module, as in " +
                    names.back() + "::" + std::string(descriptor) + "."};
  }

  Resolved resolved{found.front()->oid, {}};
  if (rest.empty()) return resolved;
  if (rest.front() != '.')
    return {{}, "After the MIB name " + quotedName(descriptor) + " only dotted numbers may follow, not " +
                    quotedName(rest) + "."};
  rest.remove_prefix(1);
  // One closing dot is forgiven: "ifDescr.7." reads as "ifDescr.7".
  if (rest.ends_with('.')) rest.remove_suffix(1);
  for (std::string_view piece : splitAt(rest, '.')) {
    std::uint32_t arc = 0;
    if (!parseArc(piece, arc))
      return {{}, "The OID arc " + quotedName(piece) + " after " + std::string(descriptor) +
                      " is not a decimal number from 0 to 4294967295."};
    resolved.oid.push_back(arc);
  }
  return resolved;
}

// Finds the nearest object at or above an identifier and splits off the arcs below it.
// 1.3.6.1.2.1.2.2.1.2.7 gives ifDescr with 7 below, if the index holds ifDescr.
MibIndex::Place MibIndex::locate(const Arcs& oid) const {
  rebuild();
  // Takes a span so that a shorter prefix can be searched for without copying the arcs. It
  // compares in the same order as the sort in rebuild, which the binary search needs.
  const auto firstNotBelow = [this](std::span<const std::uint32_t> key) {
    return std::lower_bound(sortedByOid_.begin(), sortedByOid_.end(), key,
                            [](const MibObject* object, std::span<const std::uint32_t> wanted) {
                              return std::lexicographical_compare(object->oid.begin(), object->oid.end(),
                                                                  wanted.begin(), wanted.end());
                            });
  };
  const auto isPrefix = [&oid](const MibObject* object) {
    return object->oid.size() <= oid.size() && std::equal(object->oid.begin(), object->oid.end(), oid.begin());
  };
  const auto placeAt = [&oid](const MibObject* object) {
    return Place{object, Arcs(oid.begin() + static_cast<std::ptrdiff_t>(object->oid.size()), oid.end())};
  };
  // One search answers what is asked most (an object, or an instance of a scalar or column):
  // every prefix of an identifier sorts before it, and a longer prefix after a shorter one, so
  // the object just before where the identifier would go, where it is a prefix, is the nearest.
  const auto at = firstNotBelow(oid);
  // The search stops at the first of equal identifiers, which is already the current module's.
  if (at != sortedByOid_.end() && (*at)->oid == oid) return placeAt(*at);
  if (at != sortedByOid_.begin() && isPrefix(*std::prev(at))) {
    // The first object at exactly this prefix is the current module's.
    auto first = std::prev(at);
    while (first != sortedByOid_.begin() && (*std::prev(first))->oid == (*first)->oid) --first;
    return placeAt(*first);
  }
  for (std::size_t length = oid.size(); length-- > 1;) {
    const std::span<const std::uint32_t> prefix(oid.data(), length);
    const auto shorter = firstNotBelow(prefix);
    if (shorter != sortedByOid_.end() && std::equal((*shorter)->oid.begin(), (*shorter)->oid.end(), prefix.begin(), prefix.end()))
      return placeAt(*shorter);
  }
  // With no object the whole identifier is left below, so nameOf can still write it as dotted
  // numbers.
  return {nullptr, oid};
}

std::string MibIndex::nameOf(const Arcs& oid) const { return nameOf(locate(oid)); }

// Writes what resolve reads back, such as IF-MIB::ifDescr.7.
std::string MibIndex::nameOf(const Place& place) {
  if (!place.object) return dottedText(place.below);
  std::string name(place.object->module);
  name.append("::").append(place.object->descriptor);
  for (const std::uint32_t arc : place.below) name.append(".").append(std::to_string(arc));
  return name;
}

// An empty module means any, and then the current definition wins: ifDescr comes from IF-MIB even
// where RFC1213-MIB is held too. Null where nothing matches exactly.
const MibObject* MibIndex::find(std::string_view module, std::string_view descriptor) const {
  rebuild();
  const auto first = std::lower_bound(sortedByDescriptor_.begin(), sortedByDescriptor_.end(), descriptor,
                                      [](const MibObject* object, std::string_view name) {
                                        return compareDescriptors(object->descriptor, name) < 0;
                                      });
  const MibObject* found = nullptr;
  for (auto at = first; at != sortedByDescriptor_.end() && (*at)->descriptor == descriptor; ++at) {
    if (!module.empty() && (*at)->module != module) continue;
    if (!found || obsoletes(**at, *found)) found = *at;
  }
  return found;
}

// One entry for each object of the INDEX clause, in its order, so positions match those of
// objects(). An entry is null where the index does not hold that object, and callers must test for
// it. A row without an index gives an empty list.
std::vector<const MibObject*> MibIndex::indexObjects(const MibObject& row) const {
  std::vector<const MibObject*> objects;
  if (!row.rowIndex) return objects;
  for (const MibIndexObject& object : row.rowIndex->objects())
    objects.push_back(find(object.module.empty() ? row.module : object.module, object.descriptor));
  return objects;
}

std::vector<const MibObject*> MibIndex::completions(std::string_view prefix, std::size_t limit) const {
  std::vector<const MibObject*> matches;
  for (const MibObject* object : byDescriptor()) {
    // Tested before an object is added, so a limit of 0 gives nothing. The walk covers the whole
    // list when there are fewer matches than the limit.
    if (matches.size() == limit) break;
    if (startsWithIgnoringCase(object->descriptor, prefix)) matches.push_back(object);
  }
  return matches;
}

// The list and the pointers in it hold until a module is next set; do not keep them across
// setModule or addFacts.
const std::vector<const MibObject*>& MibIndex::byDescriptor() const {
  rebuild();
  return sortedByDescriptor_;
}

const std::vector<const MibObject*>& MibIndex::byOid() const {
  rebuild();
  return sortedByOid_;
}

// Splits a "D" line into views of it, so the fields last no longer than the text behind the line,
// and escapes are still in them. On failure some fields may already be overwritten.
bool readDefinitionFields(std::string_view line, MibDefinitionFields& fields) {
  if (!line.starts_with("D\t")) return false;
  // The order of the fields in the line; changing it changes the format that is read.
  std::string_view* const order[] = {&fields.descriptor, &fields.syntax,  &fields.ranges,
                                     &fields.access,     &fields.status,  &fields.units,
                                     &fields.objects,    &fields.reference, &fields.description};
  line.remove_prefix(2);
  for (std::size_t i = 0; i < std::size(order); ++i) {
    const std::size_t tab = line.find('\t');
    // A tab must follow each field but the last and none may follow that one, so nine fields take
    // exactly eight tabs. A line with one too few or one too many is refused here.
    if ((tab == std::string_view::npos) != (i + 1 == std::size(order))) return false;
    *order[i] = line.substr(0, tab);
    if (tab != std::string_view::npos) line.remove_prefix(tab + 1);
  }
  return !fields.descriptor.empty();
}

std::string unescapedFactText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept as it is.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char next = text[++i];
    // Characters other than n and t stand for themselves, which is how a doubled backslash becomes
    // a single one.
    out += next == 'n' ? '\n' : next == 't' ? '\t' : next;
  }
  return out;
}

// Keeps the view, not a copy: the text must outlive its use here. Where two texts define one
// object the one added later wins, so the order of calls matters.
void MibIndex::addDefinitions(std::string_view text) {
  definitionTexts_.push_back(text);
  definitionsRead_ = false;
}

void MibIndex::addDefinitions(std::string&& text) {
  // Each string is held by its own pointer, because the views must stay valid when this vector
  // grows; a short string moved with the vector would take its characters along.
  keptDefinitionTexts_.push_back(std::make_unique<const std::string>(std::move(text)));
  addDefinitions(std::string_view(*keptDefinitionTexts_.back()));
}

// For a text that is a file mapping nobody has written to. Its pages are dropped after reading and
// come back from the file when touched again; ordinary memory could come back as zeros.
void MibIndex::addMappedDefinitions(std::string_view text) {
  mappedDefinitionTexts_.push_back(text);
  addDefinitions(text);
}

// Gives back the pages before `position` in the mapped text that contains it, and does nothing for
// a position in a text that is not mapped.
void MibIndex::releaseMappedBefore(const char* position) const {
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto at = reinterpret_cast<std::uintptr_t>(position);
  for (const std::string_view text : mappedDefinitionTexts_) {
    const auto start = reinterpret_cast<std::uintptr_t>(text.data());
    if (at <= start || at > start + text.size()) continue;  // another text's
    // Only whole pages of the text itself: whatever shares its first and last page stays.
    const auto begin = (start + page - 1) / page * page;
    // The start is rounded up and the end down. With pages of 4096, a text at 10000 and a position
    // of 30000, begin is 12288 and end is 28672: four pages go, and the page being read stays.
    const auto end = std::min(at, start + text.size()) / page * page;
    // The result is not needed: if the call fails, the pages merely stay in memory.
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
  }
}

void MibIndex::releaseMappedDefinitions() const {
  for (const std::string_view text : mappedDefinitionTexts_) releaseMappedBefore(text.data() + text.size());
}

std::size_t MibIndex::definitionsSize() const {
  std::size_t size = 0;
  for (const std::string_view text : definitionTexts_) size += text.size();
  return size;
}

// Builds a sorted table of where each definition's line lies, without splitting the lines into
// fields. Runs again only after another text has been added.
void MibIndex::readDefinitions() const {
  if (definitionsRead_) return;
  definitionLines_.clear();
  definitionDescriptors_.clear();
  // The keys are kept apart from the texts (the module's name as the index holds it, the
  // descriptors in one string of their own), so that sorting and looking up read no page of the
  // texts, which are read once here and given back on the way.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> descriptors;
  for (const std::string_view text : definitionTexts_) {
    std::string_view module;
    const char* released = text.data();
    for (std::string_view rest = text; !rest.empty();) {
      const std::size_t end = rest.find('\n');
      const std::string_view line = rest.substr(0, end);
      rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
      // Every 1 MiB or so the part already read is given back, so going through a large mapped
      // text does not hold all of it in memory.
      if (line.data() - released > (1 << 20)) {
        releaseMappedBefore(line.data());
        released = line.data();
      }
      if (line.starts_with("M\t")) {
        // A module the index does not hold has no object to define.
        const auto held = modules_.find(line.substr(2));
        module = held == modules_.end() ? std::string_view() : std::string_view(held->first);
      } else if (line.starts_with("D\t") && !module.empty()) {
        const std::string_view fields = line.substr(2);
        const std::string_view descriptor = fields.substr(0, fields.find('\t'));
        // Offsets rather than views, because the string they refer to still grows and may move.
        descriptors.emplace_back(static_cast<std::uint32_t>(definitionDescriptors_.size()),
                                 static_cast<std::uint32_t>(descriptor.size()));
        definitionDescriptors_.append(descriptor);
        definitionLines_.push_back({module, {}, line});
      }
    }
  }
  // The last change to the string, so views into it can be made from here on. They are filled in
  // before the sort, while line i still belongs to pair i.
  definitionDescriptors_.shrink_to_fit();
  for (std::size_t i = 0; i < definitionLines_.size(); ++i)
    definitionLines_[i].descriptor = std::string_view(definitionDescriptors_).substr(descriptors[i].first, descriptors[i].second);
  // Stable: of two texts defining one object, the later stays last, and is the one found.
  std::stable_sort(definitionLines_.begin(), definitionLines_.end(), [](const DefinitionLine& a, const DefinitionLine& b) {
    return a.module != b.module ? a.module < b.module : a.descriptor < b.descriptor;
  });
  definitionLines_.shrink_to_fit();
  definitionsRead_ = true;
  releaseMappedDefinitions();
}

// Hands `take` each object's definition once, going forward through the texts so that mapped pages
// are read in order. The fields are views with their escapes still in, and the struct is reused
// for the next line.
void MibIndex::forEachDefinition(
    const std::function<void(std::string_view module, const MibDefinitionFields&)>& take) const {
  readDefinitions();
  // The lines that count (the last of each object), in the order the texts hold them.
  std::vector<const DefinitionLine*> order;
  order.reserve(definitionLines_.size());
  for (std::size_t i = 0; i < definitionLines_.size(); ++i) {
    // Lines for one object stand together after the sort, so a line followed by another for the
    // same object is the replaced one.
    const bool replaced = i + 1 < definitionLines_.size() && definitionLines_[i + 1].module == definitionLines_[i].module &&
                          definitionLines_[i + 1].descriptor == definitionLines_[i].descriptor;
    if (!replaced) order.push_back(&definitionLines_[i]);
  }
  std::sort(order.begin(), order.end(), [](const DefinitionLine* a, const DefinitionLine* b) {
    // std::less orders pointers into different texts, for which a plain < promises nothing.
    return std::less<const char*>()(a->line.data(), b->line.data());
  });
  MibDefinitionFields fields;
  const char* released = nullptr;
  for (const DefinitionLine* line : order) {
    if (!released || std::less<const char*>()(line->line.data(), released) || line->line.data() - released > (1 << 20)) {
      releaseMappedBefore(line->line.data());
      released = line->line.data();
    }
    // A line that does not split properly is passed over, without going back to one it replaced.
    if (readDefinitionFields(line->line, fields)) take(line->module, fields);
  }
  releaseMappedDefinitions();
}

bool MibIndex::definitionFields(const MibObject& object, MibDefinitionFields& fields) const {
  readDefinitions();
  // Looks for the first line after the object and steps back one, which lands on the last of equal
  // lines, the one from the later text. The comparison must match the sort in readDefinitions;
  // that is plain byte order, not compareDescriptors.
  const auto after = std::upper_bound(definitionLines_.begin(), definitionLines_.end(), object,
                                      [](const MibObject& wanted, const DefinitionLine& line) {
                                        return wanted.module != line.module ? wanted.module < line.module
                                                                            : wanted.descriptor < line.descriptor;
                                      });
  if (after == definitionLines_.begin()) return false;
  const DefinitionLine& found = *std::prev(after);
  // The line before may belong to a different object when this one has no definition.
  if (found.module != object.module || found.descriptor != object.descriptor) return false;
  return readDefinitionFields(found.line, fields);
}

// Unescaped copies for showing one object, where definitionFields gives raw views. Empty when
// there is no definition or its line does not read.
std::optional<MibDefinition> MibIndex::definition(const MibObject& object) const {
  MibDefinitionFields fields;
  if (!definitionFields(object, fields)) return std::nullopt;
  return MibDefinition{unescapedFactText(fields.syntax),  unescapedFactText(fields.ranges),
                       unescapedFactText(fields.access),  unescapedFactText(fields.status),
                       unescapedFactText(fields.units),   unescapedFactText(fields.objects),
                       unescapedFactText(fields.reference), unescapedFactText(fields.description)};
}

}  // namespace pellinor
