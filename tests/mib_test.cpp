// MIB names both ways, and values as their MIB defines them.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <sstream>

#include "mib/mib_index.h"
#include "support/arcs.h"
#include "mib/mib_reading.h"
#include "mib/module_files.h"
#include "mib/table_layout.h"
#include "mib/value_text.h"
#include "text/text_pieces.h"

namespace pellinor {
namespace {

using Octets = std::vector<std::uint8_t>;

// Every object of a few modules, read straight from the facts text the index is built from,
// resolves by its module-qualified name to its OID, and that OID is named back as the same
// descriptor (by the module that defines it now, where an older one defines it too).
TEST(MibIndex, EveryObjectOfTheCommonModulesRoundTrips) {
  // Lines of modules outside this set are passed over. A name here that the facts do not hold adds
  // no lines and fails nothing by itself, so the floor on the count at the end of the test is what
  // shows that the modules were found.
  const std::set<std::string> modules = {"SNMPv2-MIB", "IF-MIB", "IP-MIB", "HOST-RESOURCES-MIB", "ENTITY-MIB",
                                         "BRIDGE-MIB", "TCP-MIB", "UDP-MIB"};
  const MibIndex& index = standardMibIndex();
  std::istringstream facts{std::string(standardFacts())};
  std::string line, module;
  // The full OID of the last O line read, which a shortened line builds on. It has to hold the
  // expanded arcs, not the text of the line, because several shortened lines may follow one
  // another.
  Arcs previous;
  std::size_t checked = 0, matchingNames = 0;
  while (std::getline(facts, line)) {
    // The comma puts both steps under the one condition: a new module sets the name and also
    // forgets the arcs before it, so a shortened OID is not completed from another module's line.
    // Skipped modules leave `previous` untouched, which does no harm because the next M line
    // clears it.
    if (line.rfind("M\t", 0) == 0) module = line.substr(2), previous.clear();
    if (line.rfind("O\t", 0) != 0 || !modules.contains(module)) continue;
    std::istringstream fields(line);
    std::string tag, oidText, descriptor;
    std::getline(fields, tag, '\t');
    std::getline(fields, oidText, '\t');
    std::getline(fields, descriptor, '\t');
    // "N+arcs" continues the line before: its first N arcs, then these.
    Arcs oid, tail;
    const std::size_t plus = oidText.find('+');
    ASSERT_TRUE(parseDottedArcs(plus == std::string::npos ? oidText : oidText.substr(plus + 1), tail)) << line;
    // With 1.3.6.1.4.1.99998.1 before it, "7+3.4" takes seven arcs, 1.3.6.1.4.1.99998, and the
    // insert below adds 3.4. The count must not be larger than the number of arcs in `previous`,
    // since the iterator range is not checked here.
    if (plus != std::string::npos) oid.assign(previous.begin(), previous.begin() + std::stoi(oidText.substr(0, plus)));
    oid.insert(oid.end(), tail.begin(), tail.end());
    previous = oid;
    // Asking with the module in front keeps a descriptor that two modules define for different
    // objects from being refused as ambiguous.
    const MibIndex::Resolved resolved = index.resolve(module + "::" + descriptor);
    ASSERT_TRUE(resolved.ok()) << resolved.refusal;
    EXPECT_EQ(resolved.oid, oid) << module << "::" << descriptor;
    // Named by the object at exactly this OID: this one, or another module's for the same object.
    const std::string named = index.nameOf(oid);
    EXPECT_TRUE(index.locate(oid).below.empty()) << oidText << " is named " << named;
    // The name may belong to another module than the one being read, so it is not compared as
    // text; what has to hold is that it leads back to the same OID.
    EXPECT_EQ(index.resolve(named).oid, oid) << named;
    // The comparison adds 0 or 1. The "::" in front makes the whole descriptor match, so a longer
    // descriptor that merely ends in the same letters is not counted.
    matchingNames += named.ends_with("::" + descriptor);
    ++checked;
  }
  // Without a floor the test would pass when the loop had checked nothing, for instance if the
  // line format changed and no O line were recognised any more.
  EXPECT_GT(checked, 600u) << "the modules were not all found in the facts";
  // Whole-number arithmetic: for 700 objects the bound is 69300 / 100 = 693, so at least 694 must
  // keep their own descriptor. The remainder leaves room for objects that are now named by a newer
  // module.
  EXPECT_GT(matchingNames, checked * 99 / 100) << "most objects are named by their own descriptor";
}

TEST(MibIndex, NamesAsUsersTypeThem) {
  const MibIndex& index = standardMibIndex();
  // A name may stand alone or after its module, with or without instance arcs. Spaces around it
  // and one dot at the end are dropped, so " ifDescr.1. " gives the same arcs as ifDescr.1. The
  // PIM table is typed with its module because the bare descriptor is refused as ambiguous, as the
  // next test shows.
  const std::pair<const char*, const char*> cases[] = {
      {"sysUpTime.0", "1.3.6.1.2.1.1.3.0"},
      {"sysDescr.0", "1.3.6.1.2.1.1.1.0"},
      {"ifOperStatus.3", "1.3.6.1.2.1.2.2.1.8.3"},
      {"IF-MIB::ifOperStatus.3", "1.3.6.1.2.1.2.2.1.8.3"},
      {"ipAdEntIfIndex.10.0.0.1", "1.3.6.1.2.1.4.20.1.2.10.0.0.1"},
      {"ifDescr", "1.3.6.1.2.1.2.2.1.2"},
      {" ifDescr.1. ", "1.3.6.1.2.1.2.2.1.2.1"},
      {"enterprises.99999", "1.3.6.1.4.1.99999"},
      {"PIM-STD-MIB::pimNeighborTable", "1.3.6.1.2.1.157.1.2"},
  };
  for (const auto& [typed, oid] : cases) {
    const MibIndex::Resolved resolved = index.resolve(typed);
    EXPECT_TRUE(resolved.ok()) << typed << ": " << resolved.refusal;
    EXPECT_EQ(dottedText(resolved.oid), oid) << typed;
  }
}

TEST(MibIndex, UnknownMalformedAndAmbiguousNamesAreRefusedByName) {
  const MibIndex& index = standardMibIndex();
  // Each refusal quotes the part that failed rather than all that was typed: "ifoperstatus.3" is
  // refused as "ifoperstatus", which also shows that lookup heeds case. 4294967296 is one more
  // than a 32-bit arc can hold. An empty arc between two dots is refused, although a single dot at
  // the end is accepted. The texts are compared whole, so changing a message means changing it
  // here too.
  const std::pair<const char*, const char*> cases[] = {
      {"ifOperStatu", "No MIB object is named \"ifOperStatu\"."},
      {"ifoperstatus.3", "No MIB object is named \"ifoperstatus\"."},
      {"NO-SUCH-MIB::ifDescr", "No MIB module is named \"NO-SUCH-MIB\"."},
      {"IF-MIB::sysDescr.0", "No MIB object is named \"sysDescr\" in IF-MIB."},
      {"ifDescr.x", "The OID arc \"x\" after ifDescr is not a decimal number from 0 to 4294967295."},
      {"ifDescr..3", "The OID arc \"\" after ifDescr is not a decimal number from 0 to 4294967295."},
      {"ifDescr.4294967296", "The OID arc \"4294967296\" after ifDescr is not a decimal number from 0 to 4294967295."},
      {"ifDescr 3", "After the MIB name \"ifDescr\" only dotted numbers may follow, not \" 3\"."},
      {"-ifDescr", "The OID \"-ifDescr\" is neither dotted numbers nor a MIB name."},
      {"pimNeighborTable",
       "\"pimNeighborTable\" names different objects in PIM-MIB and PIM-STD-MIB: type it with its module, as in "
       "PIM-STD-MIB::pimNeighborTable."},
  };
  for (const auto& [typed, refusal] : cases) EXPECT_EQ(index.resolve(typed).refusal, refusal) << typed;
}

TEST(MibIndex, IdentifiersAreNamedByTheNearestObjectAbove) {
  const MibIndex& index = standardMibIndex();
  // The object's name replaces the arcs that lead to it and the remaining arcs follow as numbers:
  // ifOperStatus sits at 1.3.6.1.2.1.2.2.1.8, leaving .3. coldStart is met exactly, so nothing
  // follows its name. With no object above it, as for 2.999.1, an identifier stays fully dotted.
  const std::pair<const char*, const char*> cases[] = {
      {"1.3.6.1.2.1.1.3.0", "SNMPv2-MIB::sysUpTime.0"},  // not the compiler's sysUpTimeInstance
      {"1.3.6.1.2.1.2.2.1.8.3", "IF-MIB::ifOperStatus.3"},
      {"1.3.6.1.4.1.99999.1.2.0", "SNMPv2-SMI::enterprises.99999.1.2.0"},
      {"1.3.6.1.6.3.1.1.5.1", "SNMPv2-MIB::coldStart"},
      {"2.999.1", "2.999.1"},
  };
  for (const auto& [oid, name] : cases) {
    Arcs arcs;
    ASSERT_TRUE(parseDottedArcs(oid, arcs));
    EXPECT_EQ(index.nameOf(arcs), name);
  }
}

// An identifier is placed by the nearest object above it however the objects around it lie: just
// below an object, beyond the last child of a node, past a whole subtree, or below an object that
// two modules define (named by the same module either way).
TEST(MibIndex, TheNearestObjectAboveIsFoundWhereverTheIdentifierFalls) {
  // An index of its own, so that the objects around each identifier are exactly those listed here
  // and gaps such as the missing columns 1 to 3 are certain.
  MibIndex index;
  index.addFacts("M\tACME-MIB\nO\t1.3.6.1.4.1.99998\tacme\tnode\t\t\t\n"
                 "O\t1.3.6.1.4.1.99998.1\tacmeThing\tscalar\tINTEGER\t\t\n"
                 "O\t1.3.6.1.4.1.99998.2\tacmeTable\ttable\t\t\t\n"
                 "O\t1.3.6.1.4.1.99998.2.1\tacmeEntry\trow\t\t\t\n"
                 "O\t1.3.6.1.4.1.99998.2.1.4\tacmeColumn\tcolumn\tINTEGER\t\t\n");
  // This gives 1.3.6.1.4.1.99998.1 a second definition under another descriptor, so two entries
  // now share one OID.
  index.addFacts("M\tACME-OTHER-MIB\nO\t1.3.6.1.4.1.99998.1\totherThing\tscalar\tINTEGER\t\t\n");
  // The test does not fix which of the two modules wins. It takes the name chosen for the object
  // itself and then expects the same choice for identifiers below it, so that an object and its
  // instances are not shown under different modules.
  const std::string thing = index.nameOf(arcsOf("1.3.6.1.4.1.99998.1"));
  ASSERT_TRUE(thing == "ACME-MIB::acmeThing" || thing == "ACME-OTHER-MIB::otherThing") << thing;
  // The nearest object above is the longest prefix, not the nearest neighbour in OID order. Just
  // before 99998.3.1 in that order comes acmeColumn at 99998.2.1.4, which is no prefix of it; the
  // search has to climb past the row and the table to acme, which leaves .3.1.
  const std::pair<const char*, std::string> cases[] = {
      {"1.3.6.1.4.1.99998", "ACME-MIB::acme"},
      {"1.3.6.1.4.1.99998.1.0", thing + ".0"},
      {"1.3.6.1.4.1.99998.1.7.7", thing + ".7.7"},
      {"1.3.6.1.4.1.99998.2.1.4.10.0.0.1", "ACME-MIB::acmeColumn.10.0.0.1"},
      {"1.3.6.1.4.1.99998.2.1.3", "ACME-MIB::acmeEntry.3"},  // before the row's only column
      {"1.3.6.1.4.1.99998.2.1.5.1", "ACME-MIB::acmeEntry.5.1"},  // past it
      {"1.3.6.1.4.1.99998.3.1", "ACME-MIB::acme.3.1"},  // past the whole table
      {"1.3.6.1.4.1.99999", "1.3.6.1.4.1.99999"},  // nothing above it in this index
      {"1.3.6.1.4.1", "1.3.6.1.4.1"},  // above everything
  };
  for (const auto& [oid, name] : cases) EXPECT_EQ(index.nameOf(arcsOf(oid)), name) << oid;
}

TEST(MibIndex, AModuleAddedAgainReplacesTheOldOne) {
  MibIndex index;
  // The return value counts the objects taken in. acmeTable's "7+3.4" borrows seven arcs from
  // acmeThing and becomes 1.3.6.1.4.1.99998.3.4. acmeBroken asks for 99 arcs where the line before
  // has nine, so it is dropped without spoiling the rest, and the count is 2.
  EXPECT_EQ(index.addFacts("M\tACME-MIB\nO\t1.3.6.1.4.1.99998.1\tacmeThing\tscalar\tINTEGER\t\tred(1) blue(2)\n"
                           "O\t7+3.4\tacmeTable\ttable\t\t\t\nO\t99+1\tacmeBroken\tnode\t\t\t\n"),
            2u) << "a line cannot share more arcs than the line before has";
  EXPECT_EQ(dottedText(index.resolve("acmeTable").oid), "1.3.6.1.4.1.99998.3.4");
  EXPECT_EQ(dottedText(index.resolve("acmeThing.0").oid), "1.3.6.1.4.1.99998.1.0");
  // The second text replaces the module as a whole instead of merging with it: acmeThing and
  // acmeTable must be gone although nothing names them here. The line that is no fact at all is
  // passed over and does not stop the load.
  index.addFacts("M\tACME-MIB\nO\t1.3.6.1.4.1.99998.2\tacmeOther\tscalar\tINTEGER\t\t\nbroken line\n");
  EXPECT_FALSE(index.resolve("acmeThing").ok());
  EXPECT_FALSE(index.resolve("acmeTable").ok());
  EXPECT_TRUE(index.resolve("ACME-MIB::acmeOther").ok());
  EXPECT_EQ(index.size(), 1u);
}

TEST(MibIndex, CompletionIsACaseInsensitivePrefixMatch) {
  const MibIndex& index = standardMibIndex();
  const auto matches = index.completions("IFOPER", 10);
  ASSERT_FALSE(matches.empty());
  std::set<std::string> seen;
  for (const MibObject* object : matches) {
    // The prefix is matched without regard to case, yet the object keeps its descriptor as the MIB
    // spells it, so typing IFOPER offers ifOper names.
    EXPECT_TRUE(object->descriptor.starts_with("ifOper")) << object->descriptor;
    seen.insert(std::string(object->module));
  }
  EXPECT_TRUE(seen.contains("IF-MIB"));
}

// A row's INDEX as the facts give it: each object with its module (left out where it is the
// row's own), IMPLIED before the last only, a fixed length in brackets; a clause that does not
// read leaves the row without one rather than with half of one.
TEST(MibIndex, ARowsIndexIsReadFromTheFacts) {
  struct Case {
    const char* field;
    const char* clause;   // as kept, "none" where it does not read
    const char* objects;  // module (- for the row's own), descriptor and fixed length of each
  };
  // A length of 0 means that the object has no fixed length. In the second case the row's own
  // module is dropped, giving a bare aIndex, while B-MIB::bAddress[6] keeps its module and its 6.
  // The refused clauses have IMPLIED before an object that is not the last, IMPLIED with nothing
  // after it, a length that is not a number, a module without a descriptor, and nothing at all.
  const Case cases[] = {
      {"A-MIB::aIndex", "aIndex", "- aIndex 0"},
      {"A-MIB::aIndex B-MIB::bAddress[6]", "aIndex B-MIB::bAddress[6]", "- aIndex 0, B-MIB bAddress 6"},
      {"IMPLIED A-MIB::aName", "IMPLIED aName", "- aName 0, IMPLIED"},
      {"A-MIB::aIndex IMPLIED B-MIB::bName", "aIndex IMPLIED B-MIB::bName", "- aIndex 0, B-MIB bName 0, IMPLIED"},
      {"aBare", "aBare", "- aBare 0"},
      {"IMPLIED A-MIB::aName A-MIB::aIndex", "none", ""},
      {"A-MIB::aIndex IMPLIED", "none", ""},
      {"A-MIB::aName[x]", "none", ""},
      {"A-MIB::", "none", ""},
      {"", "none", ""},
  };
  for (const Case& c : cases) {
    MibIndex index;
    // The INDEX is the last field of the O line, after the empty type, hint and label fields, so
    // the number of tabs matters. The count must be 1 in every case: a clause that does not read
    // costs the row its index, not its place in the MIB.
    ASSERT_EQ(index.addFacts(std::string("M\tA-MIB\nO\t1.3.6.1.4.1.99998.1.1\taEntry\trow\t\t\t\t") + c.field + "\n"), 1u)
        << c.field;
    const MibObject& row = index.module("A-MIB")->front();
    EXPECT_EQ(row.rowIndex ? row.rowIndex->clause() : "none", c.clause) << c.field;
    std::string objects;
    if (row.rowIndex) {
      // Writes each object as "module descriptor length", separated by commas, with "-" for an
      // empty module, so that one string comparison covers the number of objects, their order and
      // every field.
      for (const MibIndexObject& object : row.rowIndex->objects())
        objects += (objects.empty() ? "" : ", ") + std::string(object.module.empty() ? "-" : object.module) + " " +
                   std::string(object.descriptor) + " " + std::to_string(object.fixedLength);
      if (row.rowIndex->impliedLast()) objects += ", IMPLIED";
    }
    EXPECT_EQ(objects, c.objects) << c.field;
  }
}

// The standard facts carry the INDEX of each row, looked up to its objects; an AUGMENTS row has
// the INDEX of the row it augments.
TEST(MibIndex, TheStandardRowsKnowTheirIndexObjects) {
  const MibIndex& index = standardMibIndex();
  // The objects are expected in INDEX order, because that is the order in which instance arcs are
  // read. ifXEntry augments ifEntry and so yields ifIndex from there. sysORTable is a table, not a
  // row, and therefore yields an empty list rather than the index of the row below it.
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"IF-MIB::ifEntry", {"IF-MIB::ifIndex"}},
      {"IF-MIB::ifXEntry", {"IF-MIB::ifIndex"}},
      {"IP-MIB::ipNetToMediaEntry", {"IP-MIB::ipNetToMediaIfIndex", "IP-MIB::ipNetToMediaNetAddress"}},
      {"SNMP-VIEW-BASED-ACM-MIB::vacmAccessEntry",
       {"SNMP-VIEW-BASED-ACM-MIB::vacmGroupName", "SNMP-VIEW-BASED-ACM-MIB::vacmAccessContextPrefix",
        "SNMP-VIEW-BASED-ACM-MIB::vacmAccessSecurityModel", "SNMP-VIEW-BASED-ACM-MIB::vacmAccessSecurityLevel"}},
      {"SNMPv2-MIB::sysORTable", {}},
  };
  for (const auto& [name, expected] : cases) {
    const MibIndex::Place place = index.locate(index.resolve(name).oid);
    ASSERT_NE(place.object, nullptr) << name;
    std::vector<std::string> found;
    // An index object that could not be looked up comes back as a null pointer in its place in the
    // list, so it must be tested before use. Writing it as "unknown" keeps the positions of the
    // others and makes the comparison fail readably.
    for (const MibObject* object : index.indexObjects(*place.object))
      found.push_back(object ? std::string(object->module) + "::" + object->descriptor : "unknown");
    EXPECT_EQ(found, expected) << name;
  }
  // Counting on both sides, rather than failing at each row, gives one message that shows how many
  // rows lack an index.
  std::size_t rows = 0, withIndex = 0;
  for (const MibObject* object : index.byDescriptor()) {
    if (object->kind != MibKind::Row) continue;
    ++rows;
    withIndex += object->rowIndex != nullptr;
  }
  EXPECT_EQ(withIndex, rows) << "every standard row has its INDEX";
}

Octets octetsOf(std::string_view text) { return Octets(text.begin(), text.end()); }

// Values as an answer's bindings hold them.
SnmpValue octets(Octets value) { return SnmpValue::ofOctets(SnmpValue::Kind::OctetString, std::move(value)); }
SnmpValue text(std::string_view value) { return octets(octetsOf(value)); }
SnmpValue integer(std::int64_t value) { return SnmpValue::ofInteger(value); }
SnmpValue number(SnmpValue::Kind kind, std::uint64_t value) { return SnmpValue::ofNumber(kind, value); }
SnmpValue ticks(std::uint64_t value) { return number(SnmpValue::Kind::TimeTicks, value); }
SnmpValue oid(const char* dotted) { return SnmpValue::ofOid(arcsOf(dotted)); }

// One binding of a made-up answer. The name goes through bindingsOf, so a case can use descriptors
// for known columns and dotted numbers for a column the MIB does not define.
struct Returned {
  std::string name;  // as a user types it, or dotted
  SnmpValue value;
};

// What one row should look like. Index cells are listed in full and in order; the others by
// heading, so that a case for a wide table names just the cells that hold something.
struct LaidOutRow {
  std::vector<std::string> index;
  std::vector<std::pair<std::string, std::string>> cells;  // by heading; every other cell is empty
};

// One walk and the table expected from it. `walked` is the name the walk started from, which may
// be a table, a row, a column or one instance. With a heading count given, `headings` is a prefix,
// so wide tables need not list every column.
struct TableCase {
  const char* what;
  const char* walked;
  std::vector<Returned> returned;
  std::vector<std::string> headings;  // the first headings, index ones included
  std::size_t headingCount;           // 0: `headings` are all of them
  std::vector<LaidOutRow> rows;
};

std::vector<VarBind> bindingsOf(const MibIndex& index, const std::vector<Returned>& returned) {
  std::vector<VarBind> bindings;
  for (const Returned& r : returned) {
    VarBind binding{{}, r.value};
    // A dotted name is taken as it stands, and anything else is looked up; the assignment replaces
    // whatever the failed parse may have left in the OID. A name used in a case must resolve,
    // since a refusal is not reported here.
    if (!parseDottedArcs(r.name, binding.oid)) binding.oid = index.resolve(r.name).oid;
    bindings.push_back(std::move(binding));
  }
  return bindings;
}

void expectLaidOut(const TableCase& c, const TableLayout& layout) {
  // The number of index columns is read off the first expected row. A case without rows has
  // nothing to compare, so the layout's own number is used and the check below holds by itself.
  const std::size_t indexColumns = c.rows.empty() ? layout.indexColumns : c.rows.front().index.size();
  EXPECT_EQ(layout.indexColumns, indexColumns) << c.what;
  // This must stop the helper, not merely record a failure, because the next check copies that
  // many headings from the front of the layout. An ASSERT returns from this function alone, so the
  // loop over the cases goes on with the next one.
  ASSERT_GE(layout.headings.size(), c.headings.size()) << c.what;
  EXPECT_EQ(std::vector<std::string>(layout.headings.begin(), layout.headings.begin() + static_cast<std::ptrdiff_t>(c.headings.size())),
            c.headings)
      << c.what;
  EXPECT_EQ(layout.headings.size(), c.headingCount ? c.headingCount : c.headings.size()) << c.what;
  ASSERT_EQ(layout.rows.size(), c.rows.size()) << c.what;
  for (std::size_t r = 0; r < c.rows.size(); ++r) {
    const std::vector<std::string>& got = layout.rows[r];
    ASSERT_EQ(got.size(), layout.headings.size()) << c.what << ", row " << r;
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(layout.indexColumns)),
              c.rows[r].index)
        << c.what << ", row " << r;
    // Starts after the index cells. In the ifTable case ifIndex is a heading twice, once as index
    // and once as a returned column, and the lookup by heading should concern the second. A cell
    // that the case does not list must be empty, so a value placed in the wrong column fails here.
    for (std::size_t column = layout.indexColumns; column < got.size(); ++column) {
      std::string expected;
      for (const auto& [heading, value] : c.rows[r].cells)
        if (heading == layout.headings[column]) expected = value;
      EXPECT_EQ(got[column], expected) << c.what << ", row " << r << ", " << layout.headings[column];
    }
  }
}

// Also the source of the bridge table's index arcs: in decimal these octets are 0, 26, 43, 60, 77
// and 94, one arc for each octet.
const Octets kMac = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};

// Each returned OID is split into the row's OID, one arc for the column and the arcs after it.
// Bindings with equal trailing arcs share a row, wherever they stand in the answer: ifDescr.2 and
// ifPhysAddress.2 meet in row 2. An index object gets a second, ordinary column if the agent
// returned it as a value.
TEST(TableLayout, WalkedTablesAreLaidOutByIndexAndColumn) {
  const MibIndex& index = standardMibIndex();
  // How index arcs are read depends on the type. In 3.5.97.108.105.99.101 the model is 3, then 5
  // announces five octets, "alice". An IMPLIED string, 112.117.98, has no count and takes all that
  // is left, "pub"; a fixed-size one has none either. An IpAddress takes four arcs. Heading counts
  // are written as sums: 1 + 22 is one index column and all columns of ifTable, while 1 + 21 + 1
  // lacks the ifIndex column but gains the unknown column 99.
  const TableCase cases[] = {
      {"ifTable: a cell not returned is empty, an exception is no value",
       "ifTable",
       {{"ifIndex.1", integer(1)},
        {"ifIndex.2", integer(2)},
        {"ifDescr.1", text("lo")},
        {"ifDescr.2", text("eth0")},
        {"ifSpeed.1", SnmpValue{.kind = SnmpValue::Kind::NoSuchInstance}},
        {"ifPhysAddress.2", octets(kMac)},
        {"ifOperStatus.1", integer(1)},
        {"ifLastChange.2", ticks(8640000)}},
       {"ifIndex", "ifIndex", "ifDescr", "ifType", "ifMtu", "ifSpeed", "ifPhysAddress", "ifAdminStatus", "ifOperStatus"},
       1 + 22,
       {{{"1"}, {{"ifIndex", "1"}, {"ifDescr", "lo"}, {"ifOperStatus", "up(1)"}}},
        {{"2"}, {{"ifIndex", "2"}, {"ifDescr", "eth0"}, {"ifPhysAddress", "00:1a:2b:3c:4d:5e"}, {"ifLastChange", "1 day, 0:00:00.00"}}}}},
      {"a row walk, with a column the MIB does not know, by its number",
       "ifEntry",
       {{"ifDescr.7", text("eth1")}, {"1.3.6.1.2.1.2.2.1.99.7", integer(5)}},
       {"ifIndex", "ifDescr", "ifType"},  // ifIndex, never returned, is in the index alone
       1 + 21 + 1,
       {{{"7"}, {{"ifDescr", "eth1"}, {"99", "5"}}}}},
      {"ipNetToMediaTable: an INTEGER and an IpAddress; the index objects never returned have no column",
       "ipNetToMediaTable",
       {{"ipNetToMediaPhysAddress.2.10.0.0.1", octets(kMac)},
        {"ipNetToMediaPhysAddress.2.192.168.1.20", octets({0xAA, 0xBB, 0xCC, 0x00, 0x00, 0x01})},
        {"ipNetToMediaType.2.10.0.0.1", integer(3)}},
       {"ipNetToMediaIfIndex", "ipNetToMediaNetAddress", "ipNetToMediaPhysAddress", "ipNetToMediaType"},
       0,
       {{{"2", "10.0.0.1"}, {{"ipNetToMediaPhysAddress", "00:1a:2b:3c:4d:5e"}, {"ipNetToMediaType", "dynamic(3)"}}},
        {{"2", "192.168.1.20"}, {{"ipNetToMediaPhysAddress", "aa:bb:cc:00:00:01"}}}}},
      {"a string index, after its length",
       "vacmSecurityToGroupTable",
       {{"vacmGroupName.3.5.97.108.105.99.101", text("admins")},
        {"vacmSecurityToGroupStatus.3.5.97.108.105.99.101", integer(1)},
        {"vacmGroupName.2.3.1.2.3", text("v2")}},
       {"vacmSecurityModel", "vacmSecurityName", "vacmGroupName", "vacmSecurityToGroupStorageType",
        "vacmSecurityToGroupStatus"},
       0,
       {{{"3", "alice"}, {{"vacmGroupName", "admins"}, {"vacmSecurityToGroupStatus", "active(1)"}}},
        {{"2", "01 02 03"}, {{"vacmGroupName", "v2"}}}}},
      {"a string and an identifier",
       "vacmViewTreeFamilyTable",
       {{"vacmViewTreeFamilyType.3.97.108.108.4.1.3.6.1", integer(1)}},
       {"vacmViewTreeFamilyViewName", "vacmViewTreeFamilySubtree", "vacmViewTreeFamilyMask"},
       2 + 4,
       {{{"all", "SNMPv2-SMI::internet"}, {{"vacmViewTreeFamilyType", "included(1)"}}}}},
      {"IMPLIED: the string without its length",
       "snmpCommunityTable",
       {{"snmpCommunityName.112.117.98", text("public")}},
       {"snmpCommunityIndex", "snmpCommunityName"},
       1 + 7,
       {{{"pub"}, {{"snmpCommunityName", "public"}}}}},
      {"a fixed-size string without its length",
       "dot1dTpFdbTable",
       {{"dot1dTpFdbPort.0.26.43.60.77.94", integer(3)}, {"dot1dTpFdbStatus.0.26.43.60.77.94", integer(3)}},
       {"dot1dTpFdbAddress", "dot1dTpFdbPort", "dot1dTpFdbStatus"},
       0,
       {{{"00:1a:2b:3c:4d:5e"}, {{"dot1dTpFdbPort", "3"}, {"dot1dTpFdbStatus", "learned(3)"}}}}},
      {"AUGMENTS: ifXTable takes ifEntry's index",
       "ifXTable",
       {{"ifName.1", text("lo")}, {"ifHighSpeed.1", number(SnmpValue::Kind::Unsigned32, 10)}, {"ifName.2", text("eth0")}},
       {"ifIndex", "ifName", "ifInMulticastPkts"},
       1 + 19,
       {{{"1"}, {{"ifName", "lo"}, {"ifHighSpeed", "10"}}}, {{"2"}, {{"ifName", "eth0"}}}}},
      {"a column walk is a table of that column",
       "ifDescr",
       {{"ifDescr.1", text("lo")}, {"ifDescr.2", text("eth0")}},
       {"ifIndex", "ifDescr"},
       0,
       {{{"1"}, {{"ifDescr", "lo"}}}, {{"2"}, {{"ifDescr", "eth0"}}}}},
      {"a walk of one instance of a column",
       "ifDescr.2",
       {{"ifDescr.2", text("eth0")}},
       {"ifIndex", "ifDescr"},
       0,
       {{{"2"}, {{"ifDescr", "eth0"}}}}},
      {"index arcs that do not read are shown dotted from the object that fails",
       "ipNetToMediaTable",
       {{"ipNetToMediaType.2.10.0", integer(3)},
        {"ipNetToMediaType.2.10.0.0.300", integer(3)},
        {"ipNetToMediaType.2.10.0.0.1.7", integer(3)},
        {"ipNetToMediaType", integer(3)}},
       {"ipNetToMediaIfIndex", "ipNetToMediaNetAddress", "ipNetToMediaPhysAddress", "ipNetToMediaType"},
       0,
       {{{"2", "10.0"}, {{"ipNetToMediaType", "dynamic(3)"}}},
        {{"2", "10.0.0.300"}, {{"ipNetToMediaType", "dynamic(3)"}}},
        {{"2", "10.0.0.1.7"}, {{"ipNetToMediaType", "dynamic(3)"}}},
        {{"", ""}, {{"ipNetToMediaType", "dynamic(3)"}}}}},
      {"a string's length beyond the arcs",
       "vacmSecurityToGroupTable",
       {{"vacmGroupName.3.4294967295.97", text("x")}, {"vacmGroupName.3.2.300.1", text("y")}},
       {"vacmSecurityModel", "vacmSecurityName", "vacmGroupName"},
       2 + 3,
       {{{"3", "4294967295.97"}, {{"vacmGroupName", "x"}}}, {{"3", "2.300.1"}, {{"vacmGroupName", "y"}}}}},
      {"what lies outside the row is left out; the first answer for a cell stands",
       "ifTable",
       {{"sysDescr.0", text("host")},
        {"ifDescr.1", text("lo")},
        {"ifDescr.1", text("again")},
        {"ifXTable", text("elsewhere")}},
       {"ifIndex", "ifDescr"},
       1 + 21,
       {{{"1"}, {{"ifDescr", "lo"}}}}},
  };
  for (const TableCase& c : cases) {
    const std::vector<VarBind> bindings = bindingsOf(index, c.returned);
    const std::optional<TableLayout> layout = tableLayout(index, index.resolve(c.walked).oid, bindings);
    ASSERT_TRUE(layout.has_value()) << c.what;
    expectLaidOut(c, *layout);
  }
  // With no bindings at all there is still a layout, and although the walk began at the row, the
  // name is that of the table above it.
  const std::optional<TableLayout> ifTable = tableLayout(index, index.resolve("ifEntry").oid, {});
  ASSERT_TRUE(ifTable.has_value());
  EXPECT_EQ(ifTable->tableName, "IF-MIB::ifTable");
}

TEST(TableLayout, WhatIsNoTableHasNoLayout) {
  const MibIndex& index = standardMibIndex();
  const std::vector<VarBind> bindings = bindingsOf(index, {{"sysDescr.0", text("host")}});
  // Groups, a scalar and its instance are no tables. 1.3.6.1.2.1.2.2.7 lies under ifTable but
  // beside its row, which is at .1, so it is neither the row nor one of its columns. 2.999.1 has
  // no object above it in the index.
  for (const char* walked : {"system", "sysDescr", "sysDescr.0", "interfaces", "1.3.6.1.2.1.2.2.7", "2.999.1"}) {
    Arcs oid;
    if (!parseDottedArcs(walked, oid)) oid = index.resolve(walked).oid;
    EXPECT_FALSE(tableLayout(index, oid, bindings).has_value()) << walked;
  }
}

// Where the INDEX is not known, or names an object the index does not hold or whose type it
// cannot read, one "Index" column holds the arcs after the column, dotted.
TEST(TableLayout, AnIndexNotKnownIsOneDottedColumn) {
  // Three ways for the INDEX to be unusable: no field at all, an object of a module that is not
  // loaded, and an object that is found but is a Counter64. The leading tab belongs to the text
  // because the INDEX is an optional last field of the O line.
  for (const char* index : {"", "\tNO-SUCH-MIB::someIndex", "\tA-MIB::aCount"}) {
    MibIndex mib;
    // The shortened OIDs chain: the table has eight arcs, "8+1" makes the row of nine, "9+1" the
    // first column, and "9+2" takes nine arcs of that column's ten to give the second.
    mib.addFacts(std::string("M\tA-MIB\nO\t1.3.6.1.4.1.99998.1\taTable\ttable\t\t\t\nO\t8+1\taEntry\trow\t\t\t") + index +
                 "\nO\t9+1\taCount\tcolumn\tCounter64\t\t\nO\t9+2\taName\tcolumn\tOCTET STRING\t\t\n");
    const std::vector<VarBind> bindings = bindingsOf(
        mib, {{"aName.5.1", text("x")}, {"aName.7", octets({0x01})}, {"aCount.5.1", number(SnmpValue::Kind::Counter64, 256)}});
    const std::optional<TableLayout> layout = tableLayout(mib, mib.resolve("aTable").oid, bindings);
    ASSERT_TRUE(layout.has_value()) << index;
    EXPECT_EQ(layout->tableName, "A-MIB::aTable");
    EXPECT_EQ(layout->headings, (std::vector<std::string>{"Index", "aCount", "aName"})) << index;
    // The two values at 5.1 share a row although aName.7 came between them. Row 7 has no aCount,
    // so its cell is empty. The single octet 01 is not printable and is shown in hex.
    EXPECT_EQ(layout->rows, (std::vector<std::vector<std::string>>{{"5.1", "256", "x"}, {"7", "", "01"}})) << index;
  }
}

struct Rendered {
  const char* name;
  SnmpValue value;
  const char* line;
};

TEST(ValueText, AnswersAreSaidAsTheirMibDefinesThem) {
  // TimeTicks are hundredths of a second: 0x3784A774 is 931440500, or 9314405 seconds, which is
  // 107 days and 69605 seconds, 19:20:05. 0xFFFFFFFF is the largest that 32 bits hold; one more is
  // shown as a bare number. A number without a label stays bare too, as with 9 for ifOperStatus. A
  // date that ends early stops without a dangling separator. BITS count from the highest bit, so
  // 0xC0 sets 0 and 1.
  const Rendered cases[] = {
      {"1.3.6.1.2.1.1.3.0", ticks(0x3784A774), "SNMPv2-MIB::sysUpTime.0 = 107 days, 19:20:05.00"},
      {"1.3.6.1.2.1.1.3.0", ticks(8640000), "SNMPv2-MIB::sysUpTime.0 = 1 day, 0:00:00.00"},
      {"1.3.6.1.2.1.1.3.0", ticks(150), "SNMPv2-MIB::sysUpTime.0 = 0:00:01.50"},
      {"1.3.6.1.2.1.1.3.0", ticks(0), "SNMPv2-MIB::sysUpTime.0 = 0:00:00.00"},
      {"1.3.6.1.2.1.1.3.0", ticks(0xFFFFFFFF), "SNMPv2-MIB::sysUpTime.0 = 497 days, 2:27:52.95"},
      {"1.3.6.1.2.1.1.3.0", ticks(0x100000000), "SNMPv2-MIB::sysUpTime.0 = 4294967296"},
      {"1.3.6.1.2.1.2.2.1.8.3", integer(1), "IF-MIB::ifOperStatus.3 = up(1)"},
      {"1.3.6.1.2.1.2.2.1.8.3", integer(9), "IF-MIB::ifOperStatus.3 = 9"},
      {"1.3.6.1.2.1.2.2.1.6.2", octets({0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}), "IF-MIB::ifPhysAddress.2 = 00:1a:2b:3c:4d:5e"},
      {"1.3.6.1.2.1.2.2.1.6.2", octets({}), "IF-MIB::ifPhysAddress.2 = \"\""},
      {"1.3.6.1.2.1.1.2.0", oid("1.3.6.1.6.3.1.1.5.1"), "SNMPv2-MIB::sysObjectID.0 = SNMPv2-MIB::coldStart"},
      {"1.3.6.1.2.1.1.2.0", oid("1.3.6.1.4.1.57256.1"), "SNMPv2-MIB::sysObjectID.0 = SNMPv2-SMI::enterprises.57256.1"},
      {"1.3.6.1.2.1.25.1.2.0", octets({0x07, 0xEA, 0x0C, 0x0D, 0x01, 0x0A, 0x05, 0x00, 0x2B, 0x00, 0x00}),
       "HOST-RESOURCES-MIB::hrSystemDate.0 = 2026-12-13,1:10:5.0,+0:0"},
      {"1.3.6.1.2.1.25.1.2.0", octets({0x07, 0xEA, 0x0C}), "HOST-RESOURCES-MIB::hrSystemDate.0 = 2026-12"},
      {"1.3.6.1.4.1.99999.1.2.0", integer(42), "SNMPv2-SMI::enterprises.99999.1.2.0 = 42"},
      {"1.3.6.1.2.1.1.1.0", text("Linux\r\nhost"), "SNMPv2-MIB::sysDescr.0 = Linux host"},
      {"1.3.6.1.2.1.1.1.0", octets({'a', 0x01, 'b'}), "SNMPv2-MIB::sysDescr.0 = 61 01 62"},
      {"1.3.6.1.2.1.4.20.1.1.10.0.0.1", SnmpValue::ofOctets(SnmpValue::Kind::IpAddress, {10, 0, 0, 1}),
       "IP-MIB::ipAdEntAddr.10.0.0.1 = 10.0.0.1"},
      {"1.3.6.1.2.1.2.2.1.10.1", number(SnmpValue::Kind::Counter32, 4294967295u), "IF-MIB::ifInOctets.1 = 4294967295"},
      {"1.3.6.1.2.1.16.11.2.1.5.1", octets({0xC0}), "RMON2-MIB::protocolDirType.1 = extensible(0) addressRecognitionCapable(1)"},
      {"1.3.6.1.2.1.16.11.2.1.5.1", octets({0x00}), "RMON2-MIB::protocolDirType.1 = no bits set"},
      {"1.3.6.1.2.1.1.1.0", SnmpValue{.kind = SnmpValue::Kind::Null}, "SNMPv2-MIB::sysDescr.0 = NULL"},
      {"1.3.6.1.2.1.1.1.0", SnmpValue::ofOctets(SnmpValue::Kind::Opaque, {0xAB, 0x01}), "SNMPv2-MIB::sysDescr.0 = Opaque ab 01"},
      {"1.3.6.1.2.1.1.1.0", SnmpValue{.kind = SnmpValue::Kind::NoSuchObject}, "SNMPv2-MIB::sysDescr.0 = noSuchObject"},
      // Values that did not decode, as a walk keeps them after the first, are shown as octets.
      {"1.3.6.1.2.1.2.2.1.8.3", decodedOrKept(0x02, Octets(9, 0x01)), "IF-MIB::ifOperStatus.3 = INTEGER 01 01 01 01 01 01 01 01 01"},
      {"1.3.6.1.2.1.2.2.1.10.1", decodedOrKept(0x41, Octets(9, 0x01)), "IF-MIB::ifInOctets.1 = 01 01 01 01 01 01 01 01 01"},
      {"1.3.6.1.2.1.1.1.0", decodedOrKept(0x47, Octets{0x00}), "SNMPv2-MIB::sysDescr.0 = a value of tag 0x47: 00"},
  };
  for (const Rendered& c : cases)
    EXPECT_EQ(answerMeaning(standardMibIndex(), arcsOf(c.name), c.value), c.line) << c.name;
}

TEST(ValueText, OctetStringHints) {
  // A separator stands between pieces and is left off at the end, so "1x:" on one octet gives
  // "ab". "2x" on three octets makes a last piece of the single octet left. With "*" the first
  // octet is a repeat count: 2 takes AA and BB, joined by ":", then "/" ends the group and the
  // next count, 1, takes CC. "4d" reads four octets as one big-endian number, 00 01 00 00 being
  // 65536.
  const std::tuple<const char*, Octets, const char*> cases[] = {
      {"255a", {'a', 'b'}, "ab"},
      {"1x:", {0xAB}, "ab"},
      {"1d.", {192, 168, 1, 1}, "192.168.1.1"},
      {"2x", {0x01, 0x02, 0x03}, "0102" "03"},
      {"*1x:/", {2, 0xAA, 0xBB, 1, 0xCC}, "aa:bb/cc"},
      {"1d-1d", {1, 2, 3, 4}, "1-234"},  // the last field repeats, without a separator
      {"4d", {0x00, 0x01, 0x00, 0x00}, "65536"},
  };
  for (const auto& [hint, octets, expected] : cases) {
    std::string out;
    EXPECT_TRUE(octetStringHint(hint, octets, out)) << hint;
    EXPECT_EQ(out, expected) << hint;
  }
  // Hints that cannot be applied: the caller shows hex instead.
  for (const char* bad : {"", "x", "0x", "12", "1q", "*", "99999999x", "9d"}) {
    std::string out;
    // The value has nine octets so that "9d" gets all it asks for: 72 bits, more than a 64-bit
    // number can hold. With a shorter value that hint would not reach its limit.
    EXPECT_FALSE(octetStringHint(bad, Octets{1, 2, 3, 4, 5, 6, 7, 8, 9}, out)) << bad;
  }
}

TEST(ValueText, IntegerHints) {
  // "d-2" moves the decimal point two places and fills with zeros, so -5 becomes -0.05 with the
  // sign kept in front of the added zero. The smallest 64-bit value is there because its
  // magnitude, 9223372036854775808, does not fit a signed 64-bit number: plain negation would
  // overflow.
  const std::tuple<const char*, std::int64_t, const char*> cases[] = {
      {"d-2", 1234, "12.34"}, {"d-2", -5, "-0.05"}, {"d-2", -1234, "-12.34"}, {"d-2", 0, "0.00"},
      {"d", -7, "-7"},        {"x", 255, "ff"},     {"o", 8, "10"},          {"b", 5, "101"},
      {"d-3", std::numeric_limits<std::int64_t>::min(), "-9223372036854775.808"},
  };
  for (const auto& [hint, value, expected] : cases) {
    std::string out;
    EXPECT_TRUE(integerHint(hint, value, out)) << hint;
    EXPECT_EQ(out, expected) << hint << " " << value;
  }
  // A hint has to be used up completely: letters or digits left over, as in "d2" and "x1", make it
  // fail, as does a "d-" without its number of places.
  for (const char* bad : {"", "q", "d-", "d-x", "d2", "x1"}) {
    std::string out;
    EXPECT_FALSE(integerHint(bad, 1, out)) << bad;
  }
}

TEST(ValueText, AgentErrorsNameTheObjectAskedAndCounter64SaysWhy) {
  const MibIndex& index = standardMibIndex();
  // Error status 2 is SNMP's noSuchName. The sentence about Counter64 depends on the type the MIB
  // gives the object, so the next case, an identifier with no such object behind it, gets the bare
  // error. The flag tells a GetNext from a Get; for a GetNext the same status means that the agent
  // has nothing after the OID.
  EXPECT_EQ(errorMeaning(index, arcsOf("1.3.6.1.2.1.31.1.1.1.6.1"), false, 2, Exception::None),
            "IF-MIB::ifHCInOctets.1: noSuchName. SNMPv1 cannot carry a Counter64, so an SNMPv1 agent answers "
            "noSuchName for it.");
  EXPECT_EQ(errorMeaning(index, arcsOf("1.3.6.1.2.1.1.99.0"), false, 2, Exception::None), "SNMPv2-MIB::system.99.0: noSuchName.");
  EXPECT_EQ(errorMeaning(index, arcsOf("1.3.6.1.2.1.1.9.1.4.10"), true, 2, Exception::None),
            "SNMPv2-MIB::sysORUpTime.10 (GetNext): noSuchName, nothing follows it at this agent.");
}

TEST(MibFiles, FoldersAreTheUsersThenThoseOfLibsmisConfiguration) {
  // A colon before a folder adds it after those already there, a colon behind it puts it first. A
  // line that begins with a program's name counts for that program alone, so the smilint path is
  // ignored and the pellinor one is used. "pathology" must not be taken for "path" with an
  // argument, and the other settings are passed over.
  const std::string debian =
      "# comment\npath :/usr/share/snmp/mibs\npath :/usr/share/snmp/mibs/iana\nlevel 0\nsmilint: path /lint-only\n"
      "pellinor: path /ours-first:\npathology 1\n";
  EXPECT_EQ(mibFolders("/home/ann", debian),
            (std::vector<std::string>{"/home/ann/.snmp/mibs", "/ours-first", "/usr/share/snmp/mibs",
                                      "/usr/share/snmp/mibs/iana"}));
  // "/a" and "/b" are dropped by the second line, which has no colon to join it to them. The third
  // names the user's own folder, already first in the list, and adds nothing.
  EXPECT_EQ(mibFolders("/home/ann", "path /a:/b\npath /c\npath :/home/ann/.snmp/mibs"),
            (std::vector<std::string>{"/home/ann/.snmp/mibs", "/c"}))
      << "a plain path replaces what came before; no folder twice";
  // Without a home directory no folder is made up from the empty string; "/.snmp/mibs" would be a
  // different place.
  EXPECT_EQ(mibFolders("", ""), std::vector<std::string>{});
}

TEST(MibFiles, TheReadersOutputGivesFactsAndNamesEachFileThatWasNotRead) {
  // R marks a file as begun, L says which module it gave, and E carries the file, a line number
  // and a complaint. A file with an E and no L counts as unread, like junk; B has an L after its
  // complaints and so was read in part. Its second E adds no problem, because the first complaint
  // is kept for each file. The "E\tshort" line lacks its fields and is ignored.
  const MibReading reading = readMibReaderOutput(
      "R\t/m/A-MIB\nL\t/m/A-MIB\tA-MIB\nR\t/m/junk\nE\t/m/junk\t0\tunable to determine SMI version\n"
      "R\t/m/B\nE\t/m/B\t6\tfailed to locate MIB module `X-MIB'\nE\t/m/B\t9\tlater complaint\nL\t/m/B\tB-MIB\n"
      "M\tA-MIB\nO\t1.3.6.1.4.1.99998\taThing\tnode\t\t\t\nM\tB-MIB\nE\tshort\nD\n");
  EXPECT_TRUE(reading.done);
  EXPECT_EQ(reading.modules, 2u);
  EXPECT_EQ(reading.lastFileStarted, "/m/B");
  ASSERT_EQ(reading.problems.size(), 2u);
  EXPECT_EQ(reading.problems[0].file, "/m/junk");
  EXPECT_TRUE(reading.problems[0].unread);
  EXPECT_EQ(reading.problems[1].why, "line 6: failed to locate MIB module `X-MIB'");
  EXPECT_FALSE(reading.problems[1].unread) << "read, though not whole";
  MibIndex index;
  // The collected facts are in the form addFacts takes, so the reader's output can be loaded
  // without another step. B-MIB has no objects, which leaves aThing as the one object counted.
  EXPECT_EQ(index.addFacts(reading.facts), 1u);
  EXPECT_EQ(dottedText(index.resolve("aThing.1").oid), "1.3.6.1.4.1.99998.1");

  const MibReading cut = readMibReaderOutput("R\t/m/A\nM\tA\nO\t1.3.6");
  EXPECT_FALSE(cut.done) << "a reader that died leaves no D";
  // R is written before the file is read, so after a reader has died the last one names the file
  // it was working on.
  EXPECT_EQ(cut.lastFileStarted, "/m/A");
}

// A module's definition lines stay in the facts after its O lines, where the index passes them
// by. The end is "D" alone on a whole line: output cut off just after a definition's first
// letter, or inside it, is neither an end nor a definition.
TEST(MibFiles, TheReadersDefinitionsStayWithTheirModuleAndACutOneIsNoEnd) {
  // "1+" borrows just the leading 1 from the line before, and the rest of the OID is spelt out.
  // The "\\n" is a backslash and an n, not a line break: a description must stay on its one line,
  // since the output is read line by line.
  const std::string module =
      "L\t/m/A\tA-MIB\nM\tA-MIB\nO\t1.3.6.1.4.1.99998\taThing\tnode\t\t\t\nO\t1+3.6.1.4.1.99998.1\taValue\tscalar\tINTEGER\t\t\n"
      "D\taThing\t\t\t\t\t\t\t\t\nD\taValue\tInteger32\t(1..9)\tread-only\tcurrent\t\t\t\tA value.\\nOf A.\n";
  struct Case {
    const char* what;
    std::string output;
    bool done;
    std::size_t definitions;
  };
  // In both cut cases bThing's O line is complete and only the line after it is broken, so the
  // object must be kept while its definition is not. The first cut leaves a "D" with no line
  // break, which must not pass for the end mark.
  const Case cases[] = {
      {"whole", module + "D\n", true, 2},
      {"cut after a definition's letter", module + "M\tB-MIB\nO\t1.3.6.1.4.1.99999\tbThing\tnode\t\t\t\nD", false, 2},
      {"cut inside a definition", module + "M\tB-MIB\nO\t1.3.6.1.4.1.99999\tbThing\tnode\t\t\t\nD\tbThing\t\t", false, 2},
  };
  for (const Case& c : cases) {
    const MibReading reading = readMibReaderOutput(c.output);
    EXPECT_EQ(reading.done, c.done) << c.what;
    const std::string_view facts = reading.facts;
    // Everything before the first definition has to be the M and O lines exactly as written. The L
    // line is not among them: it tells which file gave the module and is not a fact for the index.
    EXPECT_EQ(facts.substr(0, facts.find("\nD\t")),
              "M\tA-MIB\nO\t1.3.6.1.4.1.99998\taThing\tnode\t\t\t\nO\t1+3.6.1.4.1.99998.1\taValue\tscalar\tINTEGER\t\t")
        << c.what;
    std::size_t definitions = 0;
    for (const std::string_view line : splitAt(facts, '\n')) definitions += line.starts_with("D\t");
    EXPECT_EQ(definitions, c.definitions) << c.what << "\n" << reading.facts;
    EXPECT_NE(facts.find("D\taValue\tInteger32\t(1..9)\tread-only\tcurrent\t\t\t\tA value.\\nOf A.\n"), std::string_view::npos)
        << c.what;
    MibIndex index;
    // The definitions add nothing to the count. A-MIB brings two objects, and the cut outputs a
    // third, bThing, so the expected number is derived from whether the output mentions it.
    EXPECT_EQ(index.addFacts(reading.facts), 2u + (c.output.find("bThing") != std::string::npos)) << c.what;
    EXPECT_EQ(dottedText(index.resolve("aValue.0").oid), "1.3.6.1.4.1.99998.1.0") << c.what;
  }
}

// What the reader learns of a file before libsmi reads it: the module it defines and those it
// imports, from the header alone, whatever comments, quoted text and line breaks it holds.
TEST(ModuleFiles, TheHeaderGivesTheModuleAndItsImports) {
  struct Case {
    const char* what;
    const char* text;
    const char* name;
    std::vector<std::string> imports;
  };
  // A comment runs from two hyphens to the next two or to the end of the line, so one may sit
  // between FROM and its module. In "A-MIB--x" the pair ends the name although single hyphens
  // belong to it, and the semicolon in "--;" does not end the imports. FROM counts just inside
  // IMPORTS. Text cut off after the header still gives the imports read up to that point, while a
  // header cut before BEGIN gives no name.
  const Case cases[] = {
      {"plain", "A-MIB DEFINITIONS ::= BEGIN\nIMPORTS x, Y FROM B-MIB z FROM C-MIB;\nEND\n", "A-MIB", {"B-MIB", "C-MIB"}},
      {"comments before and inside", "-- A-MIB DEFINITIONS ::= BEGIN\n-- by a vendor --\nREAL-MIB -- the name --\n"
       "  DEFINITIONS ::= BEGIN IMPORTS a FROM -- not a module -- B-MIB\n  b FROM C-MIB -- FROM D-MIB\n;",
       "REAL-MIB", {"B-MIB", "C-MIB"}},
      {"a comment right after a word", "A-MIB--x\nDEFINITIONS ::= BEGIN IMPORTS a FROM B-MIB--;\n;", "A-MIB", {"B-MIB"}},
      {"quoted text is skipped", "\"Q-MIB DEFINITIONS ::= BEGIN\" A-MIB DEFINITIONS ::= BEGIN END", "A-MIB", {}},
      {"an OID after the name, tagging before BEGIN", "A-MIB { iso 3 } DEFINITIONS IMPLICIT TAGS ::= BEGIN IMPORTS t FROM B-MIB;",
       "A-MIB", {"B-MIB"}},
      {"each import once", "A-MIB DEFINITIONS ::= BEGIN IMPORTS a FROM B-MIB b FROM B-MIB;", "A-MIB", {"B-MIB"}},
      {"no IMPORTS", "A-MIB DEFINITIONS ::= BEGIN a OBJECT IDENTIFIER ::= { b 1 } FROM X-MIB; END", "A-MIB", {}},
      {"not a module", "notes from a meeting, not a MIB\n", "", {}},
      {"a lower-case name", "a-mib DEFINITIONS ::= BEGIN END", "", {}},
      {"cut in the header", "A-MIB DEFINITIONS ::", "", {}},
      {"cut in IMPORTS", "A-MIB DEFINITIONS ::= BEGIN IMPORTS a FROM B-MIB b FR", "A-MIB", {"B-MIB"}},
      {"an unclosed string", "A-MIB DEFINITIONS ::= BEGIN IMPORTS \"a FROM B-MIB;", "A-MIB", {}},
      {"empty", "", "", {}},
  };
  for (const Case& c : cases) {
    const ModuleHeader header = scanModuleHeader(c.text);
    EXPECT_EQ(header.name, c.name) << c.what;
    EXPECT_EQ(header.imports, c.imports) << c.what;
  }
}

// A standard module made from the facts: its types as textual conventions, its objects at their
// full places; nothing where the facts do not hold the module.
TEST(ModuleFiles, AModuleIsMadeFromTheFacts) {
  // T lines carry a type's name, base type, display hint and labels. "7+1" completes aValue to
  // 1.3.6.1.4.1.99998.1, which the made module must spell out in full. ABad, with a space inside a
  // label, and notAType, which begins in lower case, are there to be partly or wholly left out,
  // and B-MIB to show that the output stops at the module asked for.
  const std::string facts =
      "M\tA-MIB\nO\t1.3.6.1.4.1.99998\taRoot\tnode\t\t\t\nO\t7+1\taValue\tscalar\tINTEGER\t\tup(1) down(2)\n"
      "T\tAState\tINTEGER\t\tup(1) down(2)\nT\tAName\tOCTET STRING\t255t\t\nT\tAFlags\tBITS\t\tx(0) y(1)\n"
      "T\tACount\tCounter64\t\t\nT\tABad\tINTEGER\t\tbad label(1)\nT\tnotAType\tINTEGER\t\t\n"
      "M\tB-MIB\nO\t1.3.6.1.4.1.99999\tbRoot\tnode\t\t\t\n";
  const std::string stub = moduleStub(facts, "A-MIB");
  // The header scanner must be able to read what moduleStub writes, so the two are checked against
  // each other here.
  EXPECT_EQ(scanModuleHeader(stub).name, "A-MIB");
  // The pieces are looked for one by one, so their order in the module is free but their spacing
  // and line breaks are not. "SYNTAX Integer32" comes from ABad: with its labels unusable, the
  // type remains as a plain integer. In an object's place the first arc is written as iso,
  // followed by the other arcs as numbers.
  for (const char* piece : {"AState ::= TEXTUAL-CONVENTION\n    STATUS current\n    DESCRIPTION \"\"\n    SYNTAX INTEGER { up(1), down(2) }\n",
                            "AName ::= TEXTUAL-CONVENTION\n    DISPLAY-HINT \"255t\"\n", "SYNTAX OCTET STRING\n",
                            "SYNTAX BITS { x(0), y(1) }\n", "SYNTAX Counter64\n", "SYNTAX Integer32\n",
                            "aRoot OBJECT IDENTIFIER ::= { iso 3 6 1 4 1 99998 }\n",
                            "aValue OBJECT IDENTIFIER ::= { iso 3 6 1 4 1 99998 1 }\n"})
    EXPECT_NE(stub.find(piece), std::string::npos) << piece << "\n" << stub;
  EXPECT_EQ(stub.find("bad label"), std::string::npos) << "a label SMI does not allow leaves the numbers out";
  EXPECT_EQ(stub.find("notAType"), std::string::npos);
  EXPECT_EQ(stub.find("bRoot"), std::string::npos) << "only the module asked for";
  EXPECT_EQ(moduleStub(facts, "C-MIB"), "");
  EXPECT_EQ(moduleStub(facts, "a-mib"), "");
  // A name a module could not carry: two hyphens begin a comment, and none may end it.
  for (const char* name : {"IF---MB", "A--MIB", "A-MIB-"})
    EXPECT_EQ(moduleStub("M\t" + std::string(name) + "\nO\taRoot\t1.3.6.1.4.1.99998\n", name), "") << name;
}

}  // namespace
}  // namespace pellinor
