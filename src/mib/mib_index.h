// MIB names: which object an identifier lies under, what an object's name resolves to, and the
// facts needed to say what a value means. Standard library only; fed by the built-in facts of
// the standard modules, and open to further sources (a module added again replaces the old).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ber/oid.h"

namespace pellinor {

enum class MibKind { Node, Scalar, Table, Row, Column, Notification };

enum class MibType {
  None,
  Integer,
  OctetString,
  ObjectIdentifier,
  IpAddress,
  Counter32,
  Gauge32,
  Unsigned32,
  TimeTicks,
  Opaque,
  Counter64,
  Bits,
};

// "INTEGER", "OCTET STRING", "Counter32" ...: the base type as SMI writes it; empty for None.
const char* baseTypeName(MibType type);

struct NamedNumber {
  std::int64_t number = 0;
  std::string label;
};

// One object of a row's INDEX, by its name: looked up when needed, since its module may be read
// after the row's, or not at all. It views the row's INDEX clause.
struct MibIndexObject {
  std::string_view module;  // empty: the row's own module
  std::string_view descriptor;
  // An OCTET STRING of one size only (MacAddress: 6), which an index carries without its length.
  std::uint32_t fixedLength = 0;
};

// What a row's INDEX clause says; an AUGMENTS row has the INDEX of the row it augments. Kept in
// the form of the facts ("ifIndex", "IMPLIED snmpCommunityIndex", "IF-MIB::ifIndex
// dot1dTpFdbAddress[6]", the row's own module left out), which costs the rows least, and read
// into its objects when asked.
class MibRowIndex {
 public:
  // Null where the clause does not read: an object without a name, IMPLIED before any other
  // object than the last, a length that is not a number.
  static std::unique_ptr<const MibRowIndex> read(std::string_view clause, std::string_view rowModule);

  std::vector<MibIndexObject> objects() const;
  bool impliedLast() const { return impliedLast_; }  // IMPLIED: the last object's length is not in the index
  const std::string& clause() const { return clause_; }

 private:
  std::string clause_;
  bool impliedLast_ = false;
};

// What a module's definition of an object says beyond what naming and values need: read from the
// facts' D lines only when someone shows it. Texts are as the module wrote them, line breaks kept.
struct MibDefinition {
  std::string syntax;  // as written: the convention's or type's name (DisplayString), else the base type
  std::string ranges;  // "SIZE (0..255)", "(1..2147483647)": only what the module or its convention adds
  std::string access;  // MAX-ACCESS: read-only, read-write, read-create, not-accessible, ...
  std::string status;  // current, deprecated, obsolete (SMIv1: mandatory, optional)
  std::string units;
  std::string objects;  // a notification's OBJECTS: "ifIndex IF-MIB::ifAdminStatus"
  std::string reference;
  std::string description;
};

// The fields of a D line, still escaped; false where the line is not one.
struct MibDefinitionFields {
  std::string_view descriptor, syntax, ranges, access, status, units, objects, reference, description;
};
bool readDefinitionFields(std::string_view line, MibDefinitionFields& fields);
// A text field of the facts with its escapes (\\, \n, \t) undone.
std::string unescapedFactText(std::string_view text);

struct MibObject {
  Arcs oid;
  std::string descriptor;
  std::string_view module;  // the index's own copy of the module's name
  MibKind kind = MibKind::Node;
  MibType type = MibType::None;
  std::string displayHint;
  std::vector<NamedNumber> namedNumbers;  // an enumeration's values, or the bits of BITS
  // Only rows have one, and they are few: a pointer costs the twenty thousand other objects least.
  std::unique_ptr<const MibRowIndex> rowIndex;
};

class MibIndex {
 public:
  MibIndex() = default;
  // The lookups point into the modules: moved, they stay valid; a copy would not.
  MibIndex(const MibIndex&) = delete;
  MibIndex& operator=(const MibIndex&) = delete;
  MibIndex(MibIndex&&) = default;
  MibIndex& operator=(MibIndex&&) = default;

  // Reads facts in the text form that scripts/mib-facts writes. A module read here replaces a
  // module of the same name that the index already holds. Returns the number of objects read;
  // lines that cannot be read are skipped.
  std::size_t addFacts(std::string_view facts);
  // Replaces (or adds) one module's objects; their module names are set to it.
  void setModule(std::string_view module, std::vector<MibObject> objects);

  struct Resolved {
    Arcs oid;
    std::string refusal;  // empty when the name was resolved
    bool ok() const { return refusal.empty(); }
  };
  // A name as a user types it: "sysUpTime.0", "IF-MIB::ifOperStatus.3", "ifDescr",
  // "ipAdEntIfIndex.10.0.0.1". Not for dotted numbers, which need no index.
  Resolved resolve(std::string_view text) const;

  // The object nearest above (or at) an identifier, and the arcs below it.
  struct Place {
    const MibObject* object = nullptr;
    Arcs below;
  };
  Place locate(const Arcs& oid) const;
  // "IF-MIB::ifOperStatus.3"; the dotted identifier where no object lies above it.
  std::string nameOf(const Arcs& oid) const;
  // The same of a place already located.
  static std::string nameOf(const Place& place);

  // The objects of a row's INDEX, in order; null for one the index does not hold. Empty where
  // the row has no INDEX known.
  std::vector<const MibObject*> indexObjects(const MibObject& row) const;
  // The object of this descriptor, in this module (empty: the current module that defines it).
  const MibObject* find(std::string_view module, std::string_view descriptor) const;

  // Descriptors that start with `prefix`, compared without regard to case, in order.
  std::vector<const MibObject*> completions(std::string_view prefix, std::size_t limit) const;
  // Every object that completion offers: one per descriptor and module.
  const std::vector<const MibObject*>& byDescriptor() const;

  // One module's objects, in the order they were given; null when the index has no such module.
  const std::vector<MibObject>* module(std::string_view name) const;

  std::size_t size() const;

  // Every object in OID order; where modules define the same OID, the current module's first.
  const std::vector<const MibObject*>& byOid() const;

  // Definitions (the facts' D lines, under their M lines) to look objects up in. The built-in
  // text is viewed where it lies; the user's is kept. A later text's definition of a module's
  // object wins, as a module read later replaces the one before.
  void addDefinitions(std::string_view text);
  void addDefinitions(std::string&& text);
  // The same of a text that lies in a read-only mapping of a file (the program's own data): its
  // pages are given back to the system after each reading of the whole, so that a text of
  // megabytes read once costs no memory after; what is read again comes back from the file.
  void addMappedDefinitions(std::string_view text);
  // After a reading of every definition: gives the pages of the mapped texts back.
  void releaseMappedDefinitions() const;
  // The length of every definition text together: a bound on what a copy of them takes.
  std::size_t definitionsSize() const;
  // Every definition that counts (a later text's where two define one object), in the order the
  // texts hold them; the pages of mapped texts behind are given back on the way, so that reading
  // them all costs no more memory than a megabyte of them.
  void forEachDefinition(const std::function<void(std::string_view module, const MibDefinitionFields&)>& take) const;
  // Read on first use, from the window's thread alone; none where no text defines the object.
  std::optional<MibDefinition> definition(const MibObject& object) const;
  // The same, still escaped, for a reader of many (the tree, searching every description).
  bool definitionFields(const MibObject& object, MibDefinitionFields& fields) const;

 private:
  void rebuild() const;
  void readDefinitions() const;
  // Gives back the whole pages of the mapped texts that lie before `position`.
  void releaseMappedBefore(const char* position) const;

  struct DefinitionLine {
    std::string_view module, descriptor, line;
  };
  std::vector<std::string_view> definitionTexts_;
  std::vector<std::string_view> mappedDefinitionTexts_;
  std::vector<std::unique_ptr<const std::string>> keptDefinitionTexts_;
  mutable bool definitionsRead_ = false;
  mutable std::vector<DefinitionLine> definitionLines_;  // by module, then descriptor
  mutable std::string definitionDescriptors_;  // what their descriptors view

  // The map's keys stay where they are, so the objects' module names can view them.
  std::map<std::string, std::vector<MibObject>, std::less<>> modules_;
  // Derived from modules_, rebuilt after a change: the objects sorted two ways, searched by
  // halving, which costs far less memory than maps with copies of the keys.
  mutable bool stale_ = true;
  mutable std::vector<const MibObject*> sortedByOid_;         // the current module first
  mutable std::vector<const MibObject*> sortedByDescriptor_;  // without regard to case
};

// The standard modules built into the program, read on first use.
const MibIndex& standardMibIndex();
// The built-in facts as text, in the form addFacts() reads.
std::string_view standardFacts();
// The built-in definitions (D lines), in the form addDefinitions() reads.
std::string_view standardDefinitions();

}  // namespace pellinor
