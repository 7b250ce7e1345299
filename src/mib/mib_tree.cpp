#include "mib/mib_tree.h"

#include <string.h>  // memmem

#include <algorithm>

namespace pellinor {
namespace {

// Where " word" stands in `text`, from `from` on: a word that begins so, in a text of words each
// after a space; npos where it nowhere does.
std::size_t findWordStart(std::string_view text, std::string_view spacedWord, std::size_t from) {
  if (from >= text.size()) return std::string_view::npos;
  const void* hit = memmem(text.data() + from, text.size() - from, spacedWord.data(), spacedWord.size());
  return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text.data()) : std::string_view::npos;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool isWordChar(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || static_cast<unsigned char>(c) >= 0x80; }

std::string lowered(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), lower);
  return out;
}

bool isDottedQuery(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789.") == std::string_view::npos &&
         text.find_first_of("0123456789") != std::string_view::npos;
}


}  // namespace

MibTree::MibTree(const MibIndex& names) : names_(names) {
  nodes_.emplace_back();
  const std::vector<const MibObject*>& objects = names.byOid();
  // The objects come in identifier order, so each one's path shares its start with the one
  // before: only the arcs after that are new nodes, and children arrive in arc order.
  std::vector<NodeId> path{kRoot};
  const Arcs* previous = nullptr;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    const Arcs& oid = objects[i]->oid;
    if (oid.empty()) continue;
    std::size_t shared = 0;
    if (previous)
      while (shared < previous->size() && shared < oid.size() && (*previous)[shared] == oid[shared]) ++shared;
    path.resize(shared + 1);
    for (std::size_t depth = shared; depth < oid.size(); ++depth) path.push_back(addChild(path.back(), oid[depth]));
    Node& node = nodes_[static_cast<std::size_t>(path.back())];
    if (node.objectCount == 0) node.firstObject = static_cast<std::uint32_t>(i);
    ++node.objectCount;
    previous = &oid;
  }
  for (Node& node : nodes_) node.children.shrink_to_fit();
  readDescriptions();
  readDescriptors();
}

void MibTree::readDescriptors() {
  const std::vector<const MibObject*>& objects = names_.byDescriptor();
  descriptorStarts_.reserve(objects.size());
  for (const MibObject* object : objects) {
    descriptorStarts_.push_back(static_cast<std::uint32_t>(descriptors_.size()));
    descriptors_ += '\n';
    descriptors_ += lowered(object->descriptor);
    descriptorNodes_.push_back(nodeOf(*object));
  }
  descriptors_.shrink_to_fit();
}

MibTree::NodeId MibTree::addChild(NodeId parent, std::uint32_t arc) {
  const auto id = static_cast<NodeId>(nodes_.size());
  Node child;
  child.parent = parent;
  child.arc = arc;
  child.depth = nodes_[static_cast<std::size_t>(parent)].depth + 1;
  nodes_.push_back(std::move(child));
  nodes_[static_cast<std::size_t>(parent)].children.push_back(id);
  return id;
}

void MibTree::readDescriptions() {
  // Every description passes through here once, in the order the texts hold them: the status
  // marks come with it. The copy is made in room taken once, as large as every text together:
  // growing it would hold two copies.
  descriptions_.reserve(names_.definitionsSize());
  // The words of the description being read, by hash: open addressing over a table that is
  // made once and emptied by a new mark for each description, not by clearing it.
  struct Slot {
    std::uint32_t mark = 0, start = 0, length = 0;
  };
  std::vector<Slot> slots(1 << 12);
  std::uint32_t mark = 0;
  std::size_t inTable = 0;
  const auto firstTime = [&](std::size_t start, std::size_t length) {
    const std::string_view word = std::string_view(descriptions_).substr(start, length);
    if (2 * (inTable + 1) > slots.size()) {  // a description of thousands of words: room for more
      std::vector<Slot> larger(slots.size() * 2);
      for (const Slot& slot : slots) {
        if (slot.mark != mark) continue;
        std::size_t at = std::hash<std::string_view>()(std::string_view(descriptions_).substr(slot.start, slot.length));
        while (larger[at & (larger.size() - 1)].mark == mark) ++at;
        larger[at & (larger.size() - 1)] = slot;
      }
      slots.swap(larger);
    }
    for (std::size_t at = std::hash<std::string_view>()(word);; ++at) {
      Slot& slot = slots[at & (slots.size() - 1)];
      if (slot.mark != mark) {
        slot = {mark, static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(length)};
        ++inTable;
        return true;
      }
      if (std::string_view(descriptions_).substr(slot.start, slot.length) == word) return false;
    }
  };
  names_.forEachDefinition([&](std::string_view module, const MibDefinitionFields& fields) {
    const MibObject* defined = names_.find(module, fields.descriptor);
    if (!defined) return;
    const NodeId id = nodeOf(*defined);
    if (id == kNone || object(id) != defined) return;  // the node shows another module's object
    nodes_[static_cast<std::size_t>(id)].deprecated = fields.status == "deprecated";
    nodes_[static_cast<std::size_t>(id)].obsolete = fields.status == "obsolete";
    if (fields.description.empty()) return;
    descriptionStarts_.emplace_back(static_cast<std::uint32_t>(descriptions_.size()), id);
    // Only words are kept, each after a space: a word typed is then found where a space and it
    // stand, and every such place is a word's start.
    // Each word once: a search asks only whether a description holds a word, and a third of
    // the words of a description are ones it has already said.
    descriptions_ += '\n';
    ++mark;
    inTable = 0;
    std::size_t wordStart = descriptions_.size();
    descriptions_ += ' ';
    const auto endWord = [&] {
      if (descriptions_.size() == wordStart + 1) return;  // no letters since the space
      if (!firstTime(wordStart + 1, descriptions_.size() - wordStart - 1)) {
        descriptions_.resize(wordStart + 1);
        return;
      }
      wordStart = descriptions_.size();
      descriptions_ += ' ';
    };
    const std::string_view text = fields.description;
    for (std::size_t i = 0; i < text.size(); ++i) {
      char c = lower(text[i]);
      if (c == '\\' && i + 1 < text.size()) {
        const char escaped = text[++i];
        c = escaped == 'n' || escaped == 't' ? ' ' : lower(escaped);
      }
      if (isWordChar(c)) descriptions_ += c;
      else endWord();
    }
    endWord();
    descriptions_.pop_back();  // the space no word followed
  });
  descriptionStarts_.shrink_to_fit();
}

const MibObject* MibTree::object(NodeId id) const {
  const Node& shown = node(id);
  return shown.objectCount ? names_.byOid()[shown.firstObject] : nullptr;
}

std::vector<const MibObject*> MibTree::objects(NodeId id) const {
  const Node& shown = node(id);
  const auto& all = names_.byOid();
  return {all.begin() + shown.firstObject, all.begin() + shown.firstObject + shown.objectCount};
}

Arcs MibTree::oid(NodeId id) const {
  Arcs arcs(node(id).depth);
  for (NodeId at = id; at != kRoot; at = node(at).parent) arcs[node(at).depth - 1] = node(at).arc;
  return arcs;
}

std::string MibTree::label(NodeId id) const {
  const Node& shown = node(id);
  const std::string arc = "(" + std::to_string(shown.arc) + ")";
  if (const MibObject* named = object(id)) return named->descriptor + " " + arc;
  // The top arcs are ASN.1's own, which no MIB module defines.
  static constexpr std::string_view kTop[] = {"ccitt", "iso", "joint-iso-ccitt"};
  if (shown.depth == 1 && shown.arc < std::size(kTop)) return std::string(kTop[shown.arc]) + " " + arc;
  return arc;
}

std::string_view MibTree::kindWords(MibKind kind) {
  switch (kind) {
    case MibKind::Scalar: return "scalar";
    case MibKind::Table: return "table";
    case MibKind::Row: return "row";
    case MibKind::Column: return "column";
    case MibKind::Notification: return "notification";
    case MibKind::Node: break;
  }
  return "node";
}

MibTree::NodeId MibTree::nearest(const Arcs& oid) const {
  NodeId at = kRoot;
  for (const std::uint32_t arc : oid) {
    const std::vector<NodeId>& children = node(at).children;
    const auto child = std::lower_bound(children.begin(), children.end(), arc,
                                        [this](NodeId c, std::uint32_t wanted) { return node(c).arc < wanted; });
    if (child == children.end() || node(*child).arc != arc) break;
    at = *child;
  }
  return at;
}

MibTree::NodeId MibTree::at(const Arcs& oid) const {
  const NodeId found = nearest(oid);
  return node(found).depth == oid.size() && !oid.empty() ? found : kNone;
}

MibTree::NodeId MibTree::nodeOf(const MibObject& object) const { return at(object.oid); }

void MibTree::findNames(std::string_view query, std::vector<Match>& matches, std::vector<bool>& taken) const {
  std::string_view module;
  if (const std::size_t colons = query.find("::"); colons != std::string_view::npos) {
    module = query.substr(0, colons);
    query.remove_prefix(colons + 2);
  }
  const std::string name = lowered(query);
  const std::vector<const MibObject*>& objects = names_.byDescriptor();
  const auto sameModule = [module](std::string_view other) {
    return other.size() == module.size() &&
           std::equal(other.begin(), other.end(), module.begin(), [](char a, char b) { return lower(a) == lower(b); });
  };
  // Those that start with it, the exact one first and shorter before longer; then those that
  // hold it further in.
  std::vector<std::size_t> starting, holding;
  if (name.empty()) {
    for (std::size_t i = 0; i < objects.size(); ++i)
      if (sameModule(objects[i]->module)) starting.push_back(i);
  }
  const std::string_view text = descriptors_;
  for (std::size_t from = 0; !name.empty() && from < text.size();) {
    const void* hit = memmem(text.data() + from, text.size() - from, name.data(), name.size());
    if (!hit) break;
    const auto at = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
    const std::size_t i = static_cast<std::size_t>(
        std::upper_bound(descriptorStarts_.begin(), descriptorStarts_.end(), static_cast<std::uint32_t>(at)) -
        descriptorStarts_.begin() - 1);
    if (module.empty() || sameModule(objects[i]->module)) {
      if (at == descriptorStarts_[i] + 1) starting.push_back(i);
      else if (module.empty()) holding.push_back(i);
    }
    // One match a name: on to the next.
    from = i + 1 < descriptorStarts_.size() ? descriptorStarts_[i + 1] : text.size();
  }
  // Shorter first, in the index's order within one length: counted out by length, which a first
  // letter's tens of thousands of names take in one pass.
  const auto shorterFirst = [&objects](std::vector<std::size_t>& list) {
    std::vector<std::size_t> counts;
    for (const std::size_t i : list) {
      const std::size_t length = objects[i]->descriptor.size();
      if (counts.size() <= length + 1) counts.resize(length + 2, 0);
      ++counts[length + 1];
    }
    for (std::size_t length = 1; length < counts.size(); ++length) counts[length] += counts[length - 1];
    std::vector<std::size_t> ordered(list.size());
    for (const std::size_t i : list) ordered[counts[objects[i]->descriptor.size()]++] = i;
    list.swap(ordered);
  };
  shorterFirst(starting);
  shorterFirst(holding);
  for (const auto* list : {&starting, &holding}) {
    for (const std::size_t i : *list) {
      const NodeId id = descriptorNodes_[i];
      if (id == kNone || taken[static_cast<std::size_t>(id)]) continue;
      taken[static_cast<std::size_t>(id)] = true;
      matches.push_back({id, Match::By::Name});
    }
  }
}

void MibTree::findDescriptions(const std::vector<std::string>& words, std::vector<Match>& matches,
                               std::vector<bool>& taken) const {
  if (words.empty()) return;
  // The longest word is the rarest, as a rule: the text is run through for it, and each
  // description it begins a word of is then read for the others.
  const std::string& key = *std::max_element(words.begin(), words.end(),
                                             [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
  const std::string_view text = descriptions_;
  std::vector<NodeId> found;
  for (std::size_t from = 0;;) {
    const std::size_t hit = findWordStart(text, key, from);
    if (hit == std::string_view::npos) break;
    const auto entry = std::prev(std::upper_bound(
        descriptionStarts_.begin(), descriptionStarts_.end(), hit,
        [](std::size_t at, const std::pair<std::uint32_t, NodeId>& start) { return at < start.first; }));
    const std::size_t end = std::next(entry) == descriptionStarts_.end() ? text.size() : std::next(entry)->first;
    const std::string_view description = text.substr(entry->first, end - entry->first);
    const bool all = std::all_of(words.begin(), words.end(), [&](const std::string& word) {
      return findWordStart(description, word, 0) != std::string_view::npos;
    });
    if (all && !taken[static_cast<std::size_t>(entry->second)]) {
      taken[static_cast<std::size_t>(entry->second)] = true;
      found.push_back(entry->second);
    }
    from = end;
  }
  // The descriptions lie in the texts' order: the matches are listed in the tree's.
  std::sort(found.begin(), found.end());
  for (const NodeId id : found) matches.push_back({id, Match::By::Description});
}

MibTree::Found MibTree::find(std::string_view query, std::size_t limit) const {
  Found found;
  query = trimSpaces(query);
  if (query.empty()) return found;
  std::vector<bool> taken(nodes_.size(), false);
  const std::string shownQuery = "\"" + std::string(query.substr(0, 60)) + (query.size() > 60 ? "...\"" : "\"");
  if (isDottedQuery(query)) {
    Arcs arcs;
    if (!parseDottedArcs(query, arcs) || arcs.empty()) {
      found.note = shownQuery + " is not a dotted OID.";
      return found;
    }
    const NodeId exact = at(arcs);
    if (exact == kNone) {
      const NodeId above = nearest(arcs);
      found.note = "No loaded MIB module defines the OID " + dottedText(arcs) + ".";
      if (above != kRoot) {
        found.note += " The nearest above it is " + label(above) + ", " + dottedText(oid(above)) + ".";
        found.matches.push_back({above, Match::By::Oid});
        found.total = 1;
      }
      return found;
    }
    // The node, then those under it, in tree order.
    std::vector<NodeId> stack{exact};
    while (!stack.empty()) {
      const NodeId id = stack.back();
      stack.pop_back();
      if (found.matches.size() < limit) found.matches.push_back({id, Match::By::Oid});
      ++found.total;
      const auto& children = node(id).children;
      stack.insert(stack.end(), children.rbegin(), children.rend());
    }
    return found;
  }
  // The words typed, as the descriptions are kept: lower-cased, each after a space.
  std::vector<std::string> words;
  std::string word;
  for (const char c : std::string(query) + " ") {
    const char l = lower(c);
    if (isWordChar(l)) {
      word += l;
    } else if (!word.empty()) {
      words.push_back(" " + word);
      word.clear();
    }
  }
  if (query.find(' ') == std::string_view::npos) findNames(query, found.matches, taken);
  if (query.find("::") == std::string_view::npos) findDescriptions(words, found.matches, taken);
  found.total = found.matches.size();
  if (found.matches.size() > limit) found.matches.resize(limit);
  if (found.matches.empty()) {
    found.note = query.find("::") != std::string_view::npos
                     ? "No object of the loaded MIBs is named " + shownQuery + "."
                     : "No object of the loaded MIBs has " + shownQuery + " in its name or description.";
  }
  return found;
}

namespace {

// "{ ifIndex, IMPLIED snmpCommunityIndex }" from the index's own form, lengths left out.
std::string indexWords(const MibRowIndex& index) {
  std::string words = "{ ";
  bool first = true;
  for (std::string_view item : splitAt(index.clause(), ' ')) {
    if (item == "IMPLIED") {
      words += first ? "IMPLIED " : ", IMPLIED ";
      first = true;
      continue;
    }
    if (const std::size_t open = item.find('['); open != std::string_view::npos) item = item.substr(0, open);
    words.append(first ? "" : ", ").append(item);
    first = false;
  }
  return words + " }";
}

// The row whose INDEX a table, row or column goes by.
const MibObject* rowOf(const MibTree& tree, MibTree::NodeId id) {
  const MibObject* object = tree.object(id);
  if (!object) return nullptr;
  switch (object->kind) {
    case MibKind::Row: return object;
    case MibKind::Column: return tree.object(tree.node(id).parent);
    case MibKind::Table:
      return tree.node(id).children.empty() ? nullptr : tree.object(tree.node(id).children.front());
    default: return nullptr;
  }
}

// A text of the module's, each line set in by two spaces under its heading.
void appendText(std::string& out, std::string_view heading, const std::string& text) {
  out.append("\n").append(heading).append(":\n");
  for (std::string_view line : splitAt(text, '\n')) out.append(line.empty() ? "" : "  ").append(line).append("\n");
}

}  // namespace

std::string definitionText(const MibTree& tree, MibTree::NodeId id) {
  const std::string oid = dottedText(tree.oid(id));
  const MibObject* object = tree.object(id);
  if (!object) {
    return tree.label(id) + "\nOID: " + oid +
           "\nNo loaded MIB module defines this arc; it is known only as the way to the objects under it.\n";
  }
  std::string out = std::string(object->module) + "::" + object->descriptor + "\nOID: " + oid +
                    "\nKind: " + std::string(MibTree::kindWords(object->kind)) + "\n";
  const std::vector<const MibObject*> all = tree.objects(id);
  if (all.size() > 1) {
    out += "Also defined in:";
    for (std::size_t i = 1; i < all.size(); ++i)
      out.append(i == 1 ? " " : ", ").append(all[i]->module).append("::").append(all[i]->descriptor);
    out += "\n";
  }
  const std::optional<MibDefinition> definition = tree.names().definition(*object);
  const std::string_view base = baseTypeName(object->type);
  if (!base.empty()) {
    std::string syntax = definition && !definition->syntax.empty() ? definition->syntax : std::string(base);
    if (syntax != base) syntax += " (" + std::string(base) + ")";
    if (!object->namedNumbers.empty()) {
      syntax += " {";
      for (std::size_t i = 0; i < object->namedNumbers.size(); ++i)
        syntax.append(i ? ", " : " ").append(object->namedNumbers[i].label).append("(")
            .append(std::to_string(object->namedNumbers[i].number)).append(")");
      syntax += " }";
    }
    if (definition && !definition->ranges.empty()) syntax += " " + definition->ranges;
    out += "SYNTAX: " + syntax + "\n";
    if (!object->displayHint.empty()) out += "DISPLAY-HINT: \"" + object->displayHint + "\"\n";
  }
  if (definition) {
    if (!definition->access.empty()) out += "MAX-ACCESS: " + definition->access + "\n";
    if (!definition->status.empty()) out += "STATUS: " + definition->status + "\n";
    if (!definition->units.empty()) out += "UNITS: \"" + definition->units + "\"\n";
  }
  if (const MibObject* row = rowOf(tree, id); row && row->rowIndex) out += "INDEX: " + indexWords(*row->rowIndex) + "\n";
  if (definition && !definition->objects.empty()) {
    std::string objects;
    for (std::string_view name : splitAt(definition->objects, ' ')) objects.append(objects.empty() ? "" : ", ").append(name);
    out += "OBJECTS: { " + objects + " }\n";
  }
  if (!definition) {
    out += "\nThe definition's texts are not known: the module was read without them.\n";
    return out;
  }
  if (definition->description.empty()) out += "\nDESCRIPTION: none is given in " + std::string(object->module) + ".\n";
  else appendText(out, "DESCRIPTION", definition->description);
  if (!definition->reference.empty()) appendText(out, "REFERENCE", definition->reference);
  return out;
}

void AgentMarks::count(const Arcs& instance) {
  const MibTree::NodeId at = tree_.nearest(instance);
  const MibObject* object = tree_.object(at);
  const MibTree::Node& node = tree_.node(at);
  // An instance of a scalar or column is what the module describes; anything else under a node
  // is an object the loaded modules do not know.
  const bool known = at != MibTree::kRoot && (instance.size() == node.depth ||
                                              (object && (object->kind == MibKind::Scalar || object->kind == MibKind::Column)));
  if (!known) {
    Arcs group(instance.begin(), instance.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(node.depth + 1, instance.size())));
    std::vector<Unknown>& list = unknown_[at];
    auto place = std::lower_bound(list.begin(), list.end(), group,
                                  [](const Unknown& item, const Arcs& wanted) { return item.oid < wanted; });
    if (place == list.end() || place->oid != group) place = list.insert(place, Unknown{std::move(group), 0});
    ++place->count;
  }
  for (MibTree::NodeId up = at;; up = tree_.node(up).parent) {
    ++counts_[static_cast<std::size_t>(up)];
    if (up == MibTree::kRoot) break;
  }
}

const std::vector<AgentMarks::Unknown>& AgentMarks::unknownUnder(MibTree::NodeId id) const {
  static const std::vector<Unknown> kNone;
  const auto found = unknown_.find(id);
  return found == unknown_.end() ? kNone : found->second;
}

}  // namespace pellinor
