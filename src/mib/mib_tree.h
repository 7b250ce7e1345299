// Every object the loaded modules define, as one tree from the top arcs down, and a search over
// their names, identifiers and descriptions. Standard library only; made when the user first opens
// the tree, from an index that outlives it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "mib/mib_index.h"

namespace pellinor {

class MibTree {
 public:
  using NodeId = std::int32_t;
  static constexpr NodeId kNone = -1;
  // Above the top arcs (ccitt, iso, joint-iso-ccitt); never shown itself.
  static constexpr NodeId kRoot = 0;

  struct Node {
    NodeId parent = kNone;
    std::uint32_t arc = 0;
    std::uint32_t depth = 0;  // arcs from the top: iso is 1
    // The objects at this identifier: a run of names.byOid(), the current module's first. Empty
    // for an arc that no loaded module names (the top arcs, as often as not).
    std::uint32_t firstObject = 0;
    std::uint32_t objectCount = 0;
    std::vector<NodeId> children;  // in arc order
    bool deprecated = false;
    bool obsolete = false;
  };

  explicit MibTree(const MibIndex& names);

  const MibIndex& names() const { return names_; }
  std::size_t size() const { return nodes_.size(); }
  const Node& node(NodeId id) const { return nodes_[static_cast<std::size_t>(id)]; }
  // The object the node stands for, as a user names it (the current module's); null for none.
  const MibObject* object(NodeId id) const;
  // Every module's object at the node.
  std::vector<const MibObject*> objects(NodeId id) const;
  Arcs oid(NodeId id) const;
  // "ifInOctets (10)"; "iso (1)" for the top arcs; "(9)" for an arc no module names.
  std::string label(NodeId id) const;
  // In words, for a screen reader and the details: "node", "scalar", "table", "row", "column",
  // "notification".
  static std::string_view kindWords(MibKind kind);

  // The node at exactly this identifier; kNone where there is none.
  NodeId at(const Arcs& oid) const;
  // The deepest node at or above this identifier (kRoot at worst).
  NodeId nearest(const Arcs& oid) const;
  // The node that stands for this object.
  NodeId nodeOf(const MibObject& object) const;

  struct Match {
    enum class By { Name, Oid, Description };
    NodeId node = kNone;
    By by = By::Name;
  };
  struct Found {
    std::vector<Match> matches;  // the best first: names, then descriptions
    std::size_t total = 0;       // matches there are, of which the first `limit` are listed
    std::string note;            // why nothing matches, in words; empty where something does
  };
  // A descriptor ("ifin": those that start with it first, then those that hold it, without regard
  // to case), MODULE::name, a dotted identifier (that node and those under it), or words that
  // each begin a word of a description ("discarded packets").
  Found find(std::string_view query, std::size_t limit) const;

 private:
  NodeId addChild(NodeId parent, std::uint32_t arc);
  void readDescriptions();
  void readDescriptors();
  void findNames(std::string_view query, std::vector<Match>& matches, std::vector<bool>& taken) const;
  void findDescriptions(const std::vector<std::string>& words, std::vector<Match>& matches,
                        std::vector<bool>& taken) const;

  const MibIndex& names_;
  std::vector<Node> nodes_;
  std::map<const MibObject*, NodeId> objectNodes_;
  // Every node's description as its words alone, lower-cased, one space before each, each
  // description after a line break of its own: one text that a search runs through at memory
  // speed.
  std::string descriptions_;
  std::vector<std::pair<std::uint32_t, NodeId>> descriptionStarts_;  // where each node's begins
  // Every descriptor of names.byDescriptor(), lower-cased, each after a line break, in that order:
  // a keystroke's search runs through it without making a string per name.
  std::string descriptors_;
  std::vector<std::uint32_t> descriptorStarts_;
  std::vector<NodeId> descriptorNodes_;  // the node of each
};

// What the details pane says of a node: its names, identifier, kind, SYNTAX as written with its
// enumeration, ranges and hint, MAX-ACCESS, STATUS, UNITS, INDEX or OBJECTS, then DESCRIPTION and
// REFERENCE as the module wrote them.
std::string definitionText(const MibTree& tree, MibTree::NodeId id);

// What an agent returned, laid over the tree: how many instances under each node, and the
// identifiers no loaded module names, gathered one arc below their nearest known node.
class AgentMarks {
 public:
  explicit AgentMarks(const MibTree& tree) : tree_(tree), counts_(tree.size(), 0) {}

  void count(const Arcs& instance);
  std::uint64_t under(MibTree::NodeId id) const { return counts_[static_cast<std::size_t>(id)]; }
  bool any() const { return counts_[static_cast<std::size_t>(MibTree::kRoot)] != 0; }

  struct Unknown {
    Arcs oid;  // the nearest known node's arcs and one more
    std::uint64_t count = 0;
  };
  // The unknown identifiers under a node, in arc order; empty for most.
  const std::vector<Unknown>& unknownUnder(MibTree::NodeId id) const;

 private:
  const MibTree& tree_;
  std::vector<std::uint64_t> counts_;
  std::map<MibTree::NodeId, std::vector<Unknown>> unknown_;
};

}  // namespace pellinor
