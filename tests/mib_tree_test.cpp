// The tree of every loaded object, its search, its definitions as the details pane says them, and
// what an agent's instances mark on it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mib/mib_tree.h"

namespace pellinor {
namespace {

// Two modules define ifDescr; the rows come out of arc order (10 before 2), as a module may
// list them; one object has no definition texts at all, one an empty description.
constexpr std::string_view kFacts =
    "M\tRFC1213-MIB\n"
    "O\t1.3.6.1.2.1.2.2.1.2\tifDescr\tcolumn\tOCTET STRING\t\t\n"
    "M\tIF-MIB\n"
    "O\t1.3.6.1.2.1.2\tinterfaces\tnode\t\t\t\n"
    "O\t1.3.6.1.2.1.2.1\tifNumber\tscalar\tINTEGER\t\t\n"
    "O\t1.3.6.1.2.1.2.2\tifTable\ttable\t\t\t\n"
    "O\t1.3.6.1.2.1.2.2.1\tifEntry\trow\t\t\t\tifIndex\n"
    "O\t1.3.6.1.2.1.2.2.1.1\tifIndex\tcolumn\tINTEGER\t\t\n"
    "O\t1.3.6.1.2.1.2.2.1.10\tifInOctets\tcolumn\tCounter32\t\t\n"
    "O\t1.3.6.1.2.1.2.2.1.2\tifDescr\tcolumn\tOCTET STRING\t255a\t\n"
    "O\t1.3.6.1.2.1.2.2.1.7\tifAdminStatus\tcolumn\tINTEGER\t\tup(1) down(2) testing(3)\n"
    "O\t1.3.6.1.2.1.2.2.1.22\tifSpecific\tcolumn\tOBJECT IDENTIFIER\t\t\n"
    "O\t1.3.6.1.6.3.1.1.5.3\tlinkDown\tnotification\t\t\t\n";

// Each D line belongs to the last M line above it, so ifDescr gets one text for each module. The
// fields after the name are syntax, its refinement, access, status, units, objects, reference and
// description, with empty ones kept by their tabs. The doubled backslashes leave a written \n or
// \t in the data, because a real one would end the record or the field; the details test expects
// them back as line breaks and tabs. ifIndex has no D line at all, and interfaces has one with an
// empty description.
constexpr std::string_view kDefinitions =
    "M\tRFC1213-MIB\n"
    "D\tifDescr\tDisplayString\tSIZE (0..255)\tread-only\tmandatory\t\t\t\tThe old text.\n"
    "M\tIF-MIB\n"
    "D\tinterfaces\t\t\t\tcurrent\t\t\t\t\n"
    "D\tifNumber\tInteger32\t\tread-only\tcurrent\t\t\t\tThe number of network interfaces.\n"
    "D\tifTable\t\t\tnot-accessible\tcurrent\t\t\t\tA list of interface entries.\n"
    "D\tifEntry\t\t\tnot-accessible\tcurrent\t\t\t\tAn entry.\n"
    "D\tifInOctets\tCounter32\t\tread-only\tcurrent\toctets\t\tRFC 2863\\nsection 3\tThe total number of octets "
    "received on the interface,\\nincluding framing characters.\\n\\nDiscontinuities\\tmay occur.\n"
    "D\tifDescr\tDisplayString\tSIZE (0..255)\tread-only\tcurrent\t\t\t\tA textual string about the interface.\n"
    "D\tifAdminStatus\tINTEGER\t\tread-write\tcurrent\t\t\t\tThe desired state of the interface.\n"
    "D\tifSpecific\tOBJECT IDENTIFIER\t\tread-only\tobsolete\t\t\t\tNo longer used; see the status of ifType.\n"
    "D\tlinkDown\t\t\t\tcurrent\t\tifIndex ifAdminStatus\t\tA link went down.\n";

// Any number of arcs, as the tree holds them ("1" included).
Arcs arcs(std::string_view dotted) {
  // A string that does not parse marks the test failed but does not stop it, since a function
  // returning a value cannot use ASSERT. The caller then goes on with whatever arcs were filled
  // in.
  Arcs out;
  EXPECT_TRUE(parseDottedArcs(dotted, out)) << dotted;
  return out;
}

// Each test declares the fixture before its tree, so the index is destroyed after the tree built
// on it. Keep that order when adding tests.
struct Fixture {
  MibIndex names;
  Fixture() {
    names.addFacts(kFacts);
    names.addDefinitions(kDefinitions);
  }
};

MibTree::NodeId nodeAt(const MibTree& tree, const char* dotted) { return tree.at(arcs(dotted)); }

// The labels keep the order in which the node holds its children, so comparing the whole vector
// checks order and completeness as well as the names.
std::vector<std::string> childLabels(const MibTree& tree, MibTree::NodeId id) {
  std::vector<std::string> labels;
  for (const MibTree::NodeId child : tree.node(id).children) labels.push_back(tree.label(child));
  return labels;
}

TEST(MibTree, NodesComeInArcOrderLabelledWithTheirKindsAndEveryModule) {
  const Fixture fixture;
  const MibTree tree(fixture.names);
  // No record in the facts has the arc 1 alone, yet the tree has a node there and knows its name.
  // Arcs on the way down to an object get nodes of their own, and one without a name, such as 3
  // below it, is labelled by its number in brackets.
  EXPECT_EQ(childLabels(tree, MibTree::kRoot), std::vector<std::string>{"iso (1)"});
  EXPECT_EQ(childLabels(tree, nodeAt(tree, "1")), std::vector<std::string>{"(3)"});
  // The facts list these columns as 1, 10, 2, 7, 22. Comparing arcs as numbers gives 1, 2, 7, 10,
  // 22, while comparing them as text would leave 10 before 2.
  EXPECT_EQ(childLabels(tree, nodeAt(tree, "1.3.6.1.2.1.2.2.1")),
            (std::vector<std::string>{"ifIndex (1)", "ifDescr (2)", "ifAdminStatus (7)", "ifInOctets (10)", "ifSpecific (22)"}));

  const MibTree::NodeId descr = nodeAt(tree, "1.3.6.1.2.1.2.2.1.2");
  ASSERT_NE(descr, MibTree::kNone);
  const std::vector<const MibObject*> modules = tree.objects(descr);
  ASSERT_EQ(modules.size(), 2u) << "one node for the object both modules define";
  // The facts load RFC1213-MIB first, so this order cannot come from the order of loading. The
  // details pane depends on it too: the first module heads the text and the other follows as "Also
  // defined in".
  EXPECT_EQ(modules[0]->module, "IF-MIB") << "the current module names it";
  EXPECT_EQ(modules[1]->module, "RFC1213-MIB");

  const std::pair<const char*, MibKind> kinds[] = {{"1.3.6.1.2.1.2", MibKind::Node},
                                                   {"1.3.6.1.2.1.2.1", MibKind::Scalar},
                                                   {"1.3.6.1.2.1.2.2", MibKind::Table},
                                                   {"1.3.6.1.2.1.2.2.1", MibKind::Row},
                                                   {"1.3.6.1.2.1.2.2.1.10", MibKind::Column},
                                                   {"1.3.6.1.6.3.1.1.5.3", MibKind::Notification}};
  for (const auto& [oid, kind] : kinds) {
    const MibObject* object = tree.object(nodeAt(tree, oid));
    ASSERT_NE(object, nullptr) << oid;
    EXPECT_EQ(object->kind, kind) << oid;
  }
  // The facts carry no status, so this flag can only come from the definition text, where
  // ifSpecific is marked obsolete and ifInOctets current.
  EXPECT_TRUE(tree.node(nodeAt(tree, "1.3.6.1.2.1.2.2.1.22")).obsolete);
  EXPECT_FALSE(tree.node(nodeAt(tree, "1.3.6.1.2.1.2.2.1.10")).obsolete);
  EXPECT_EQ(tree.oid(descr), arcs("1.3.6.1.2.1.2.2.1.2"));
  // The extra arc 7 stands for an instance and has no node, so the search climbs one arc to the
  // column. nodeAt takes the exact identifier instead.
  EXPECT_EQ(tree.nearest(arcs("1.3.6.1.2.1.2.2.1.10.7")), nodeAt(tree, "1.3.6.1.2.1.2.2.1.10"));
}

TEST(MibTree, FindListsNamesBeforeDescriptionsAndSaysWhenNothingMatches) {
  const Fixture fixture;
  const MibTree tree(fixture.names);
  using By = MibTree::Match::By;
  // An empty second label skips that check. An empty noteHas is found at position 0 of any string,
  // so those cases accept whatever note comes back.
  struct Case {
    const char* query;
    const char* first;  // label of the first match; empty: none
    By by;
    const char* second = "";  // label of the second match, where it matters
    const char* noteHas = "";
  };
  // "ifin" starts both ifIndex and ifInOctets, and the 7 letters go before the 10. "status" is
  // inside the name ifAdminStatus but only in the description of ifSpecific, so the name wins.
  // "received framing" takes its words from two lines of one description. "1.3.x" is not a dotted
  // identifier because of the x, so it is looked for as text.
  const Case cases[] = {
      {"ifin", "ifIndex (1)", By::Name, "ifInOctets (10)"},  // prefix, the shorter first
      {"IFINOCTETS", "ifInOctets (10)", By::Name},           // case does not count
      {"octets", "ifInOctets (10)", By::Name},               // within a name, after no prefix
      {"status", "ifAdminStatus (7)", By::Name, "ifSpecific (22)"},  // then a description's word
      {"IF-MIB::ifd", "ifDescr (2)", By::Name},
      {"rfc1213-mib::ifDescr", "ifDescr (2)", By::Name},
      {"1.3.6.1.2.1.2.2.1", "ifEntry (1)", By::Oid, "ifIndex (1)"},
      {".1.3.6.1.2.1.2.2.1.99", "ifEntry (1)", By::Oid, "", "nearest above it is ifEntry (1)"},
      {"received framing", "ifInOctets (10)", By::Description},  // every word, anywhere in it
      {"fram", "ifInOctets (10)", By::Description},  // a word's start
      {"ming", "", By::Name, "", "No object of the loaded MIBs has \"ming\""},  // not a word's start
      {"NOSUCH::ifDescr", "", By::Name, "", "is named \"NOSUCH::ifDescr\""},
      {"1.3.x", "", By::Name, "", "in its name or description"},
  };
  for (const Case& c : cases) {
    const MibTree::Found found = tree.find(c.query, 10);
    // When no match is expected, the by field of the case is not looked at; the note is still
    // checked below.
    if (*c.first == '\0') {
      EXPECT_TRUE(found.matches.empty()) << c.query;
    } else {
      ASSERT_FALSE(found.matches.empty()) << c.query << ": " << found.note;
      EXPECT_EQ(tree.label(found.matches[0].node), c.first) << c.query;
      EXPECT_EQ(found.matches[0].by, c.by) << c.query;
      if (*c.second) {
        ASSERT_GE(found.matches.size(), 2u) << c.query;
        EXPECT_EQ(tree.label(found.matches[1].node), c.second) << c.query;
      }
    }
    EXPECT_NE(found.note.find(c.noteHas), std::string::npos) << c.query << ": " << found.note;
  }
  // A dotted identifier lists its node and all under it; the list is cut, the count is not.
  const MibTree::Found subtree = tree.find("1.3.6.1.2.1.2", 3);
  EXPECT_EQ(subtree.matches.size(), 3u);
  // The nine are interfaces, ifNumber, ifTable, ifEntry and the five columns. ifDescr counts once
  // although two modules define it, because nodes are counted and not definitions.
  EXPECT_EQ(subtree.total, 9u);
}

TEST(MibTree, TheDetailsSayTheDefinitionAsTheModuleWroteIt) {
  const Fixture fixture;
  const MibTree tree(fixture.names);
  struct Case {
    const char* oid;
    std::vector<std::string> lines;  // each a whole line of the text, in this order
  };
  // The lines join both sources. For ifDescr the definition gives DisplayString and the facts give
  // its base type, shown in brackets; for ifInOctets both say Counter32, so it is said once. The
  // index is recorded on ifEntry alone, yet the table above it and the columns below it show it
  // too. The enumeration of ifAdminStatus comes from the facts, with commas put in.
  const Case cases[] = {
      {"1.3.6.1.2.1.2.2.1.10",
       {"IF-MIB::ifInOctets", "OID: 1.3.6.1.2.1.2.2.1.10", "Kind: column", "SYNTAX: Counter32", "MAX-ACCESS: read-only",
        "STATUS: current", "UNITS: \"octets\"", "INDEX: { ifIndex }", "DESCRIPTION:",
        "  The total number of octets received on the interface,", "  including framing characters.", "",
        "  Discontinuities\tmay occur.", "REFERENCE:", "  RFC 2863", "  section 3"}},
      {"1.3.6.1.2.1.2.2.1.2",
       {"IF-MIB::ifDescr", "Also defined in: RFC1213-MIB::ifDescr",
        "SYNTAX: DisplayString (OCTET STRING) SIZE (0..255)", "DISPLAY-HINT: \"255a\""}},
      {"1.3.6.1.2.1.2.2.1.7", {"SYNTAX: INTEGER { up(1), down(2), testing(3) }", "MAX-ACCESS: read-write"}},
      {"1.3.6.1.2.1.2.2", {"Kind: table", "INDEX: { ifIndex }"}},
      {"1.3.6.1.2.1.2.1", {"SYNTAX: Integer32 (INTEGER)"}},
      {"1.3.6.1.6.3.1.1.5.3", {"Kind: notification", "OBJECTS: { ifIndex, ifAdminStatus }"}},
      {"1.3.6.1.2.1.2", {"IF-MIB::interfaces", "DESCRIPTION: none is given in IF-MIB."}},
      {"1.3.6", {"(6)", "OID: 1.3.6"}},
  };
  for (const Case& c : cases) {
    const std::string text = definitionText(tree, nodeAt(tree, c.oid));
    std::size_t from = 0;
    for (const std::string& line : c.lines) {
      // Each line is looked for with its line breaks on both sides, so a part of a longer line
      // does not count. The search starts one character back because the break that closed the
      // last match also opens the next line. With a match at 10 and a line of 12 characters, the
      // closing break is at 23, from becomes 24, and the next search begins at 23. Without the
      // step back, a line directly after the previous one would be missed. Lines in between may be
      // left out of a case.
      const std::size_t at = text.find("\n" + line + "\n", from == 0 ? 0 : from - 1);
      // The first line of the text has no break before it, so the search above cannot find it
      // there. It is accepted only while nothing has been matched yet.
      const bool first = text.starts_with(line + "\n") && from == 0;
      ASSERT_TRUE(first || at != std::string::npos) << c.oid << " lacks, in order: " << line << "\n" << text;
      from = first ? line.size() + 1 : at + line.size() + 2;
    }
  }
  // An object the texts do not cover says so rather than showing nothing.
  MibIndex bare;
  bare.addFacts(kFacts);
  const MibTree bareTree(bare);
  // This differs from the empty description of interfaces above: there the module gives a record
  // without text, here no definitions were added at all.
  EXPECT_NE(definitionText(bareTree, nodeAt(bareTree, "1.3.6.1.2.1.2.2.1.10")).find("texts are not known"), std::string::npos);
}

TEST(AgentMarks, InstancesCountUpTheTreeAndUnknownOnesGatherUnderTheirNearestNode) {
  const Fixture fixture;
  const MibTree tree(fixture.names);
  AgentMarks marks(tree);
  // Five of the eight are under interfaces: one of ifNumber, two of ifDescr and two of a column 99
  // that the facts lack. The other three are under 1.3.6.1.4, where the facts have nothing.
  for (const char* instance : {"1.3.6.1.2.1.2.1.0", "1.3.6.1.2.1.2.2.1.2.1", "1.3.6.1.2.1.2.2.1.2.2",
                               "1.3.6.1.2.1.2.2.1.99.1", "1.3.6.1.2.1.2.2.1.99.2", "1.3.6.1.4.1.9.9.999.1.0",
                               "1.3.6.1.4.1.9.9.999.2.0", "1.3.6.1.4.1.8072.1.0"})
    marks.count(arcs(instance));
  const std::pair<const char*, std::uint64_t> counts[] = {
      {"1.3.6.1.2.1.2.1", 1}, {"1.3.6.1.2.1.2.2.1.2", 2}, {"1.3.6.1.2.1.2.2.1", 4}, {"1.3.6.1.2.1.2", 5},
      {"1.3.6.1.2.1.2.2.1.10", 0}, {"1.3.6.1", 8}, {"1.3.6.1.6.3.1.1.5.3", 0}};
  for (const auto& [oid, count] : counts) EXPECT_EQ(marks.under(nodeAt(tree, oid)), count) << oid;
  EXPECT_EQ(marks.under(MibTree::kRoot), 8u);

  // A column the row does not define, and an enterprise no module names, each one arc below the
  // nearest node, with its count.
  const auto& underRow = marks.unknownUnder(nodeAt(tree, "1.3.6.1.2.1.2.2.1"));
  ASSERT_EQ(underRow.size(), 1u);
  EXPECT_EQ(underRow[0].oid, arcs("1.3.6.1.2.1.2.2.1.99"));
  EXPECT_EQ(underRow[0].count, 2u);
  const auto& underInternet = marks.unknownUnder(nodeAt(tree, "1.3.6.1"));
  ASSERT_EQ(underInternet.size(), 1u);
  EXPECT_EQ(underInternet[0].oid, arcs("1.3.6.1.4"));
  EXPECT_EQ(underInternet[0].count, 3u);
  // Instances of a known column are not unknown: their index arcs have no nodes, yet they count
  // for the column itself.
  EXPECT_TRUE(marks.unknownUnder(nodeAt(tree, "1.3.6.1.2.1.2.2.1.2")).empty());
}

// The built-in modules, as a user searches them.
TEST(MibTree, FindOverTheBuiltInModules) {
  const MibTree tree(standardMibIndex());
  const std::pair<const char*, const char*> cases[] = {
      {"sysUpTime", "SNMPv2-MIB::sysUpTime"},
      {"hrstorageallocationf", "HOST-RESOURCES-MIB::hrStorageAllocationFailures"},
      {"IF-MIB::ifHCIn", "IF-MIB::ifHCInOctets"},
      {"1.3.6.1.2.1.2.2.1.10", "IF-MIB::ifInOctets"},
      {"not enough storage", "HOST-RESOURCES-MIB::hrStorageAllocationFailures"},
  };
  for (const auto& [query, first] : cases) {
    const MibTree::Found found = tree.find(query, 20);
    ASSERT_FALSE(found.matches.empty()) << query << ": " << found.note;
    const MibObject* object = tree.object(found.matches[0].node);
    ASSERT_NE(object, nullptr) << query;
    // The module is part of the comparison because a label shows only the name and its last arc,
    // which would not tell two modules apart.
    EXPECT_EQ(std::string(object->module) + "::" + object->descriptor, first) << query;
  }
  // The whole set is in the tree: every object has its node.
  const MibIndex& names = standardMibIndex();
  // Objects that several modules define at one identifier share a node, so this asks that each
  // object has one, not that each has its own.
  for (const MibObject* object : names.byOid()) ASSERT_NE(tree.nodeOf(*object), MibTree::kNone) << object->descriptor;
}

}  // namespace
}  // namespace pellinor
